"""Start-up and shutdown of the real program: the disclaimer, the boot log and
the command-line rule, as a user sees them."""

import os
import resource
import signal
import unittest

from harness import SHUTDOWN_TRACE, STAMP, Orven, ScratchTest, XvfbTest, preload, read_lines, run_orven
END = "dumpconsole dump.txt\nexit\n"


class Disclaimer(XvfbTest):
    """Under Xvfb the disclaimer is a real box that a person answers."""

    def test_cancel_ends_with_code_one_and_a_three_line_log(self):
        self.write("autoexec.orven", END)
        run = Orven(self.dir, display=self.x.display).start()
        self.x.answer_box("ORVEN Disclaimer", "Escape")
        self.x.answer_box("ORVEN", "Return")  # "OK then, your loss"
        self.assertEqual(run.wait(), 1)
        self.assertEqual(run.log_lines(),
                         ["DD-MM-YYYY HH:MM:SS", "orven.log created", "closing orven.log"])
        self.assertFalse(os.path.exists(run.path("dump.txt")), "nothing ran after Cancel")

    def test_ok_runs_the_program(self):
        self.write("autoexec.orven", END)
        run = Orven(self.dir, display=self.x.display).start()
        self.x.answer_box("ORVEN Disclaimer", "Return")
        self.assertEqual(run.wait(), 0)
        self.assertEqual(self.dump(run)[:4], ["ORVEN v0.0028", "For detailed information on the boot process,",
                                              "please refer to orven.log", ""])


class BootLog(ScratchTest):
    """Without a display the disclaimer cannot be shown, and ORVEN runs on."""

    def test_trace_of_a_normal_run(self):
        self.write("autoexec.orven", END)
        run = self.run_orven()
        self.assertEqual(run.returncode, 0, run.stderr)
        text = run.log_text()
        lines = text.split("\n")
        self.assertEqual(lines[-1], "", "every line ends with a line feed")
        self.assertNotIn("\r", text)
        self.assertEqual(lines[0], "DD-MM-YYYY HH:MM:SS")
        for line in lines[1:-1]:
            self.assertRegex(line, "^" + STAMP + " - ")
        # The quit message is already waiting when the main loop starts, so no
        # frame is drawn and no tick counter made.
        self.assertEqual(run.log_lines(), [
            "DD-MM-YYYY HH:MM:SS",
            "orven.log created",
            "CoInitialize()",
            "CreateWindow()",
            "Setup_DirectX()",
            "createDirect3D()",
            "createDirect3D: CreateDevice(Software Vertex Processing)",
            "createDirect3D: D3DXCreateSprite()",
            "createFont()",
            # The tests' fontconfig knows DejaVu's faces alone.
            "createFont: face /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
            "createFont: D3DXCreateFont()",
            "createDirectInput()",
            "createDirectInput: DirectInput8Create()",
            "createDirectInput: CreateDevice(keyboard)",
            "createDirectInput: CreateDevice(mouse)",
            "inputAquire: Acquiring input",
            "createDirectMusic()",
            "createDirectMusic: CoCreateInstance(CLSID_DirectMusicLoader)",
            "createDirectMusic: CoCreateInstance(CLSID_DirectMusicPerformance)",
            "createDirectMusic: InitAudio()",
            "createDirectMusic: CreateStandardAudioPath()",
            "Command line parameters: ",
            "Mainloop()",
        ] + SHUTDOWN_TRACE)

    def test_sdl_starts_before_any_thread_of_orvens(self):
        # SDL's start may fork a helper (its D-Bus connection, when there is
        # no session bus): a child forked while another thread holds a lock it
        # then needs waits for ever, and ORVEN with it at "CoInitialize()".
        shim = os.environ.get("ORVEN_THREADS_SHIM", "")
        if not os.path.exists(shim):
            self.fail("set ORVEN_THREADS_SHIM to the build's libthreads_at_sdl_init.so")
        self.write("autoexec.orven", END)
        counted = os.path.join(self.dir, "threads.txt")
        run = self.run_orven(env={"LD_PRELOAD": preload(shim), "ORVEN_THREADS_AT_SDL_INIT": counted})
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(read_lines(counted), ["1"])

    def test_second_run_replaces_the_log(self):
        self.write("autoexec.orven", "exit\n")
        first = Orven(self.dir, ["first", "run"]).start()
        first.wait_log("Command line parameters: first run")
        self.assertEqual(first.stop(), 0)
        run = self.run_orven()
        got = run.log_lines()
        self.assertIn("Command line parameters: ", got)
        self.assertNotIn("Command line parameters: first run", got)
        self.assertEqual(got.count("orven.log created"), 1)

    def test_no_log_when_it_cannot_be_created(self):
        os.mkdir(os.path.join(self.dir, "orven.log"))  # the name is taken
        self.write("autoexec.orven", END)
        run = self.run_orven()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(os.path.isdir(run.path("orven.log")))
        self.assertIn("Executing autoexec.orven", self.dump(run))

    def no_log(self, run):
        return "orven: cannot create the log %s/orven.log; running without one" % self.dir_real

    def test_a_log_name_that_is_no_regular_file_is_left_alone(self):
        # What another user may leave in a shared directory: a FIFO no one
        # reads, which would hold the start, and links, through which the
        # log would empty a file of the runner's or make one.
        os.mkdir(os.path.join(self.dir, "other"))
        precious = os.path.join(self.dir, "other", "precious")
        missing = os.path.join(self.dir, "other", "missing")
        cases = [
            ("a FIFO", lambda path: os.mkfifo(path)),
            ("a link to a file", lambda path: os.symlink(precious, path)),
            ("a link to no file", lambda path: os.symlink(missing, path)),
        ]
        self.write("autoexec.orven", END)
        for what, make in cases:
            with self.subTest(what):
                self.write("other/precious", "the runner's own\n")
                log = os.path.join(self.dir, "orven.log")
                make(log)
                try:
                    run = self.run_orven()
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertIn(self.no_log(run), run.stderr.splitlines())
                    self.assertIn("Executing autoexec.orven", self.dump(run))
                    with open(precious) as f:
                        self.assertEqual(f.read(), "the runner's own\n")
                    self.assertFalse(os.path.lexists(missing))
                finally:
                    os.remove(log)

    def limited(self, size):
        """Runs orven with files limited to `size` bytes: a write past that fails
        as on a full disk (the signal such a write sends is ignored)."""
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        self.write("autoexec.orven", "exit\n")
        run = self.run_orven(preexec=limit)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def test_a_log_that_can_no_longer_be_written_is_told(self):
        # The header and the creation line fit; start-up's next lines do not.
        run = self.limited(100)
        told = "orven: the log %s/orven.log can no longer be written (File too large); its later lines are lost" % (
            self.dir_real)
        self.assertEqual(run.stderr.splitlines().count(told), 1, run.stderr)
        self.assertEqual(run.log_lines()[:2], ["DD-MM-YYYY HH:MM:SS", "orven.log created"])
        self.assertEqual(os.path.getsize(run.path("orven.log")), 100)

    def test_a_log_that_takes_not_even_its_header_is_none(self):
        run = self.limited(0)
        self.assertIn(self.no_log(run), run.stderr.splitlines())
        self.assertNotIn("can no longer be written", run.stderr)

    def test_control_bytes_in_a_name_stay_on_their_line(self):
        # A quoted name holds blanks: the forged line looks like one of the log's.
        forged = "\n01-01-2000 00:00:00 - forged\r\x1b[2J\t\x7f"
        escaped = "\\n01-01-2000 00:00:00 - forged\\r\\x1b[2J\\t\\x7f"
        run = Orven(self.dir, ["load", '"game%s"' % forged]).start()
        run.wait_log("Creating Tics counter")
        self.assertEqual(run.stop(), 0)
        text = run.log_text()
        for byte in "\r\x1b\t\x7f":
            self.assertNotIn(byte, text)
        lines = text.split("\n")[:-1]
        self.assertEqual([line for line in lines if line.startswith("01-01-2000")], [])
        for line in lines[1:]:
            self.assertRegex(line, "^" + STAMP + " - ")
        got = run.log_lines()
        self.assertIn('Command line parameters: load "game%s"' % escaped, got)
        self.assertIn("game%s failed to load!" % escaped, got)

    def test_start_directory_of_any_length(self):
        deep = self.dir
        while len(deep) < 600:
            deep = os.path.join(deep, "a-rather-long-directory-name")
        os.makedirs(deep)
        with open(os.path.join(deep, "autoexec.orven"), "w") as f:
            f.write("dumpvariables\n" + END)
        run = run_orven(deep)
        self.assertEqual(run.returncode, 0, run.stderr)
        real = os.path.realpath(deep) + "/"
        self.assertIn("String - resdirectory: " + real, read_lines(run.path("dump.txt")))


class CommandLine(ScratchTest):
    def setUp(self):
        super().setUp()
        # Each script leaves a file of its own name behind when it runs.
        for name in ("autoexec.orven", "a.txt", "b.txt", "my"):
            self.write(name, "dumpconsole ran-%s\nexit\n" % name)

    def ran(self, run):
        return sorted(n[4:] for n in os.listdir(self.dir) if n.startswith("ran-"))

    def start_and_stop(self, *args):
        # The log of the run before must not answer for this one.
        if os.path.exists(os.path.join(self.dir, "orven.log")):
            os.remove(os.path.join(self.dir, "orven.log"))
        run = Orven(self.dir, args).start()
        run.wait_log("Creating Tics counter")  # running, and nothing ran
        self.assertEqual(run.stop(), 0)
        return run

    def test_empty_command_line_runs_autoexec(self):
        run = self.run_orven()
        self.assertEqual(self.ran(run), ["autoexec.orven"])
        self.assertIn("Command line: ", read_lines(run.path("ran-autoexec.orven")))

    def test_exec_runs_only_the_first_file(self):
        run = self.run_orven("exec", "a.txt", "b.txt")
        self.assertEqual(self.ran(run), ["a.txt"])
        self.assertIn("Executing a.txt", read_lines(run.path("ran-a.txt")))

    def test_quoted_name_reaches_exec_as_its_first_word(self):
        run = self.run_orven("exec", '"my script"')
        self.assertEqual(self.ran(run), ["my"])

    def test_lines_that_run_nothing(self):
        for args in (("exec",), ("load",), ("Load", "game.so"), ("run", "x"), ("Exec", "a.txt")):
            with self.subTest(args=args):
                run = self.start_and_stop(*args)
                self.assertEqual(self.ran(run), [], "autoexec.orven must not run")
                self.assertIn("Command line parameters: " + " ".join(args), run.log_lines())


if __name__ == "__main__":
    unittest.main()
