"""How the real program ends when it is told to from outside: the quit signals,
the window destroyed or the X connection killed by another client, the X server
gone, and a fatal signal in a module's code. Each ends as `quit` does (the whole
shutdown trace), or, where shutdown cannot run, still writes the boot log's
closing line."""

import os
import resource
import shutil
import signal
import subprocess
import unittest

from harness import DEADLINE, SHUTDOWN_TRACE, STAMP, Orven, ScratchTest, Xvfb, XvfbTest, wait_until

QUIT_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


def start_with_default_signals(run):
    """Starts the run with every quit signal at its default action: a signal
    ignored from the start stays ignored in ORVEN, as the system's convention
    is, and a test runner started in the background (nohup, or a shell without
    job control) hands SIGHUP, SIGINT and SIGQUIT down ignored."""
    saved = {number: signal.signal(number, signal.SIG_DFL) for number in QUIT_SIGNALS}
    try:
        return run.start()
    finally:
        for number, handler in saved.items():
            signal.signal(number, handler)


class EndsLikeQuit(ScratchTest):
    def assertShutdownTrace(self, run):
        lines = run.log_lines()
        self.assertIn("Cleanup()", lines)
        self.assertEqual(lines[lines.index("Cleanup()"):], SHUTDOWN_TRACE)


class QuitSignals(EndsLikeQuit):
    """Headless: each quit signal ends the running program as `quit` does."""

    def test_each_quit_signal_runs_the_whole_shutdown(self):
        for number in QUIT_SIGNALS:
            with self.subTest(signal=number.name):
                directory = os.path.join(self.dir, number.name)
                os.mkdir(directory)
                run = start_with_default_signals(Orven(directory))
                run.wait_log("Creating Tics counter")
                run.process.send_signal(number)
                self.assertEqual(run.wait(), 0)
                self.assertShutdownTrace(run)


class StuckModule(ScratchTest):
    """A module stuck in its tick: the first quit signal asks to end as ever,
    and one after it ends the process at once, naming the module and entry."""

    def test_a_repeated_quit_signal_ends_the_stuck_module_at_once(self):
        crasher = self.module_path("crasher")
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number.name):
                directory = os.path.join(self.dir, number.name)
                os.mkdir(directory)
                with open(os.path.join(directory, "autoexec.orven"), "w") as f:
                    f.write("load %s\ncrash hang\n" % crasher)
                run = start_with_default_signals(Orven(directory))
                try:
                    wait_until(lambda: os.path.exists(run.path("hang.flag")), "the tick to hang")

                    # However the signals fall, one comes after another while
                    # the tick loops.
                    def ended():
                        if run.process.poll() is None:
                            run.process.send_signal(number)
                        return run.process.poll() is not None
                    wait_until(ended, "orven to end")
                    self.assertEqual(run.wait(), -number, run.stderr)
                finally:
                    run.kill()
                self.assertEqual(run.log_lines()[-2:], [
                    "Quit signal %s again in module %s, entry tick: ending at once"
                    % (number.name, os.path.realpath(crasher)), "closing orven.log"])


class FromOutsideTheWindow(EndsLikeQuit, XvfbTest):
    """Under Xvfb: the disclaimer box, and the window that another X client
    destroys or whose connection it kills."""

    def test_quit_signal_during_the_disclaimer_refuses_it(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                directory = os.path.join(self.dir, number.name)
                os.mkdir(directory)
                with open(os.path.join(directory, "autoexec.orven"), "w") as f:
                    f.write("dumpconsole dump.txt\n")
                run = start_with_default_signals(Orven(directory, display=self.x.display))
                self.x.wait_window("ORVEN Disclaimer")
                run.process.send_signal(number)
                self.assertEqual(run.wait(), 1)
                self.assertEqual(run.log_lines(),
                                 ["DD-MM-YYYY HH:MM:SS", "orven.log created", "closing orven.log"])
                self.assertFalse(os.path.exists(run.path("dump.txt")), "nothing ran")
                wait_until(lambda: self.x.find_window("ORVEN Disclaimer") is None,
                           "the disclaimer box to go")
                self.assertIsNone(self.x.find_window("ORVEN"), "no second box")

    def start(self):
        run = Orven(self.dir, display=self.x.display).start()
        self.x.answer_box("ORVEN Disclaimer", "Return")
        run.wait_log("Creating Tics counter")
        return run, self.x.wait_window("ORVEN v0.0028")

    def test_window_destroyed_by_another_client(self):
        run, window = self.start()
        self.x.run("xdotool", "windowclose", window)
        self.assertEqual(run.wait(), 0)
        self.assertShutdownTrace(run)

    def test_connection_killed_by_another_client(self):
        run, window = self.start()
        self.x.run("xdotool", "windowkill", window)
        self.assertEqual(run.wait(), 0)
        self.assertShutdownTrace(run)


class XServerGone(EndsLikeQuit):
    """The X server dies under the running program: it ends as `quit` does,
    with quit's exit code, and without Xlib's fatal-error text."""

    def test_the_server_killed_or_terminated(self):
        # (how the server dies, options, exit code: quit's, which with a frame
        # limit not reached is 6)
        cases = [
            (signal.SIGKILL, [], 0),
            (signal.SIGTERM, [], 0),
            (signal.SIGKILL, ["--frames", "100000000"], 6),
        ]
        for number, options, code in cases:
            with self.subTest(signal=number.name, options=options):
                directory = os.path.join(self.dir, number.name + str(len(options)))
                os.mkdir(directory)
                with Xvfb() as x:
                    with Orven(directory, options, display=x.display).start() as run:
                        x.answer_box("ORVEN Disclaimer", "Return")
                        run.wait_log("Creating Tics counter")
                        x.process.send_signal(number)
                        x.process.wait()
                        self.assertEqual(run.wait(), code, run.stderr)
                self.assertShutdownTrace(run)
                self.assertNotIn("XIO", run.stderr)


class FatalSignals(ScratchTest):
    """Module code that dies of a fatal signal: the log names the signal and the
    module and closes, and the process still ends by that signal."""

    FAULTS = (("segv", signal.SIGSEGV), ("bus", signal.SIGBUS),
              ("fpe", signal.SIGFPE), ("ill", signal.SIGILL),
              # The handler has a stack of its own to run on.
              ("stack", signal.SIGSEGV))

    @classmethod
    def setUpClass(cls):
        # The signal's default action dumps core: not into the scratch directories.
        cls.core_limit = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (0, cls.core_limit[1]))

    @classmethod
    def tearDownClass(cls):
        resource.setrlimit(resource.RLIMIT_CORE, cls.core_limit)

    def setUp(self):
        super().setUp()
        self.crasher = self.module_path("crasher")

    def test_the_log_names_the_signal_and_closes(self):
        # The sanitizers' own fault reports would take the signal after ORVEN's
        # lines and end the run with SIGABRT; here the signal's default action
        # stands, as in a build without them.
        asan = os.environ.get("ASAN_OPTIONS", "")
        asan += (":" if asan else "") + "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"
        for fault, number in self.FAULTS:
            with self.subTest(fault=fault):
                directory = os.path.join(self.dir, fault)
                os.mkdir(directory)
                with open(os.path.join(directory, "crash.orven"), "w") as f:
                    f.write("load %s\ncrash %s\n" % (self.crasher, fault))
                run = Orven(directory, ["exec", "crash.orven"], env={"ASAN_OPTIONS": asan}).start()
                self.assertEqual(run.wait(), -number, run.stderr)
                text = run.log_text()
                for line in text.split("\n")[1:-1]:
                    self.assertRegex(line, "^" + STAMP + " - ")
                lines = run.log_lines()
                self.assertIn("Creating Tics counter", lines, "the fault came in a tick")
                self.assertEqual(lines[-2], "Fatal signal %s in module %s, entry tick"
                                 % (number.name, os.path.realpath(self.crasher)))
                self.assertEqual(lines[-1], "closing orven.log")
                self.assertNotIn("Cleanup()", lines)

    def test_a_static_constructor_that_fails_names_the_module_being_loaded(self):
        # One that throws ends in std::terminate inside the system's loader.
        for module in ("static_thrower", "static_aborter"):
            with self.subTest(module=module):
                directory = os.path.join(self.dir, module)
                os.mkdir(directory)
                with open(os.path.join(directory, "autoexec.orven"), "w") as f:
                    f.write("load %s\n" % self.module_path(module))
                run = Orven(directory).start()
                self.assertEqual(run.wait(), -signal.SIGABRT, run.stderr)
                self.assertEqual(run.log_lines()[-2:], [
                    "Fatal signal SIGABRT in module %s while it was being loaded" % self.module_path(module),
                    "closing orven.log"])

    def test_code_of_an_unloaded_module_that_ran_is_named(self):
        # Its thread runs on after the unload, into the released copy. With the
        # sanitizers' report after ORVEN's lines (which ends the run its own
        # way) and with the signal's default action alike.
        lingerer = self.module_path("lingerer")
        asan = os.environ.get("ASAN_OPTIONS", "")
        for name, options, status in (("sanitizer report", asan, None),
                                       ("default action", asan + ":handle_segv=0", -signal.SIGSEGV)):
            with self.subTest(name):
                directory = os.path.join(self.dir, name.replace(" ", "_"))
                os.mkdir(directory)
                shutil.copy(lingerer, directory)
                with open(os.path.join(directory, "autoexec.orven"), "w") as f:
                    f.write("load lingerer.so\nunload\n")
                run = Orven(directory, env={"ASAN_OPTIONS": options}).start()
                try:
                    returncode = run.process.wait(timeout=DEADLINE)
                except subprocess.TimeoutExpired:
                    self.fail("orven did not end; log:\n" + run.log_text())
                finally:
                    run.kill()
                    run.sanitizer_reports()  # the fault's own report is expected
                if status is not None:  # a sanitizer ends with the exit code its options give
                    self.assertEqual(returncode, status)
                self.assertEqual(run.log_lines()[-2:], [
                    "Fatal signal SIGSEGV in code of unloaded module " + os.path.join(os.path.realpath(directory),
                                                                                      "lingerer.so"),
                    "closing orven.log"])


if __name__ == "__main__":
    unittest.main()
