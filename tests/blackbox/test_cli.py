"""ORVEN started from a shell or a game's CI: the options before the command line
(--help, --version, --headless, --frames, --screenshot), what it says on stderr,
and the default full screen on an X server without a window manager."""

import os
import shutil
import subprocess
import unittest

from harness import (DEADLINE, MODULE_DIR, SHUTDOWN_TRACE, SOURCE_ROOT, Bitmap, Orven, ScratchTest, XvfbTest,
                     is_subsequence, read_lines, wait_until)

DEMO = os.environ.get("ORVEN_DEMO", "")
USAGE = 2
# The exit codes of a run with --frames that failed.
LOAD_FAILED, MODULE_THREW, SCREENSHOT_FAILED, FRAMES_NOT_REACHED = 3, 4, 5, 6

SHUTDOWN = ["Mainloop()", "Creating Tics counter", "Cleanup()", "destroyDirectMusic()", "destroyDirectInput()",
            "destoryFont()", "destroyDirect3D()", "destroyDirect3D(): direct3d->Release()", "CoUninitialize()",
            "closing orven.log"]


def module(name):
    return os.path.join(MODULE_DIR, name + ".so")


def lines_of(text):
    return text.splitlines()


class Answers(XvfbTest):
    """Options that answer and end at once. The runs have a display: a run that
    showed the disclaimer would wait for it and never end by itself."""

    def setUp(self):
        super().setUp()
        self.write("orven.log", "the log of an earlier run\n")

    def check_no_log_touched(self):
        with open(os.path.join(self.dir, "orven.log")) as f:
            self.assertEqual(f.read(), "the log of an earlier run\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["orven.log"])

    def test_help_and_version_on_stdout(self):
        cases = [
            (["--help"], lambda out: out.startswith("Usage: orven [options]") and "--headless" in out),
            (["--help", "load", "game.so"], lambda out: out.startswith("Usage: orven [options]")),
            (["--headless", "--frames", "3", "--help"], lambda out: out.startswith("Usage: orven [options]")),
            (["--version"], lambda out: out == "ORVEN v0.0028\n"),
            (["--version", "--help"], lambda out: out == "ORVEN v0.0028\n"),
        ]
        for args, good in cases:
            with self.subTest(args=args):
                run = Orven(self.dir, args, display=self.x.display).start()
                self.assertEqual(run.wait(), 0)
                self.assertEqual(run.stderr, "")
                self.assertTrue(good(run.stdout), run.stdout)
                self.check_no_log_touched()

    def test_wrong_values_are_usage_errors(self):
        cases = [
            (["--frames"], "orven: --frames needs a value"),
            (["--frames", "x"], 'orven: --frames needs a whole number of frames, 1 or more, not "x"'),
            (["--frames", "0"], 'orven: --frames needs a whole number of frames, 1 or more, not "0"'),
            (["--frames", "-4"], 'orven: --frames needs a whole number of frames, 1 or more, not "-4"'),
            (["--frames", "12x", "load", "game.so"],
             'orven: --frames needs a whole number of frames, 1 or more, not "12x"'),
            (["--headless", "--screenshot"], "orven: --screenshot needs a value"),
            (["--screenshot", ""], "orven: --screenshot needs a file name"),
            # Mistyped options: taken as the command line, they would run
            # nothing and never end.
            (["--frame", "3", "load", "game.so"], "orven: unknown option --frame"),
            (["--frames", "3", "--Headless", "exec", "a.txt"], "orven: unknown option --Headless"),
            (["--headless", "--screenshot", "shot.bmp", "--frames=3"], "orven: unknown option --frames=3"),
            (["---"], "orven: unknown option ---"),
            (["--max-fps"], "orven: --max-fps needs a value"),
            (["--max-fps", "-1"], 'orven: --max-fps needs a whole number of frames a second, 0 or more, not "-1"'),
            (["--vsync", "--max-fps", "60fps", "load", "game.so"],
             'orven: --max-fps needs a whole number of frames a second, 0 or more, not "60fps"'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                run = Orven(self.dir, args, display=self.x.display).start()
                self.assertEqual(run.wait(), USAGE)
                self.assertEqual(lines_of(run.stderr), [message + " (orven --help lists the options)"])
                self.assertEqual(run.stdout, "")
                self.check_no_log_touched()


class CommandLineAfterOptions(ScratchTest):
    def test_options_come_off_the_front_only(self):
        self.write("a.txt", "dumpconsole dump.txt\nexit\n")
        # (arguments, command line, exit code: a.txt's exit comes before the
        # frame limit)
        cases = [
            (["exec", "a.txt", "--frames", "x"], "exec a.txt --frames x", 0),
            (["--headless", "exec", "a.txt", "--help"], "exec a.txt --help", 0),
            (["--frames", "50", "--headless", "exec", "a.txt"], "exec a.txt", FRAMES_NOT_REACHED),
            # "--" ends the options: what follows is the command line, which
            # here runs nothing; the frame limit ends the run.
            (["--frames", "3", "--", "--Headless", "exec", "a.txt"], "--Headless exec a.txt", 0),
            (["--", "exec", "a.txt", "--"], "exec a.txt --", 0),
            (["--headless", "--frames", "2", "--", "--", "exec", "a.txt"], "-- exec a.txt", 0),
        ]
        for args, command_line, code in cases:
            with self.subTest(args=args):
                run = self.run_orven(*args)
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertIn("Command line parameters: " + command_line, run.log_lines())
                ran = command_line.startswith("exec")
                self.assertEqual(os.path.exists(run.path("dump.txt")), ran)
                if ran:
                    self.assertIn("Command line: " + command_line, self.dump(run))
                    os.remove(run.path("dump.txt"))


class Headless(XvfbTest):
    def stderr_lines(self, run):
        return [line for line in lines_of(run.stderr) if line.startswith("orven: ")]

    def test_frames_end_the_run_like_quit(self):
        for frames in (1, 7):
            with self.subTest(frames=frames):
                shutil.copy(module("recorder"), os.path.join(self.dir, "recorder.so"))
                if os.path.exists(os.path.join(self.dir, "recorder.trace")):
                    os.remove(os.path.join(self.dir, "recorder.trace"))
                run = self.run_orven("--headless", "--frames", str(frames), "load", "./recorder.so")
                self.assertEqual(run.returncode, 0, run.stderr)
                trace = read_lines(run.path("recorder.trace"))
                calls = [line for line in trace if line in ("recorder: frame", "recorder: stop")]
                self.assertEqual(calls, ["recorder: frame"] * frames + ["recorder: stop"])
                lines = run.log_lines()
                self.assertTrue(is_subsequence(SHUTDOWN, lines), lines)
                self.assertEqual(lines[-1], "closing orven.log")

    def test_no_window_and_no_box_even_with_a_display(self):
        run = Orven(self.dir, ["--headless", "load", module("painter")], display=self.x.display).start()
        run.wait_log("Creating Tics counter")  # frames are being drawn
        self.assertEqual(self.x.windows(), [])
        self.assertEqual(run.stop(), 0)
        self.assertEqual(self.stderr_lines(run), ["orven: log in %s/orven.log" % self.dir_real])

    def test_without_a_display_it_says_so_unless_headless(self):
        self.write("autoexec.orven", "exit\n")
        run = self.run_orven()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.stderr_lines(run), [
            "orven: log in %s/orven.log" % self.dir_real,
            "orven: no display: running without a window (--headless asks for that)"])
        run = self.run_orven("--headless", "exec", "autoexec.orven")
        self.assertEqual(self.stderr_lines(run), ["orven: log in %s/orven.log" % self.dir_real])

    def test_a_log_that_cannot_be_made_is_said(self):
        os.mkdir(os.path.join(self.dir, "orven.log"))  # the name is taken
        run = self.run_orven("--headless", "--frames", "1")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.stderr_lines(run),
                         ["orven: cannot create the log %s/orven.log; running without one" % self.dir_real])

    def test_failures_a_user_must_act_on_reach_stderr(self):
        run = self.run_orven("--headless", "--frames", "2", "load", "./missing.so",
                             env={"SDL_AUDIODRIVER": "no-such-driver"})
        self.assertEqual(run.returncode, LOAD_FAILED, run.stderr)
        log = run.log_lines()
        reason = [line for line in log if line.startswith("loadModule: ")]
        audio = [line for line in log if line.startswith("createDirectMusic: InitAudio() ")]
        self.assertEqual(len(reason), 1, log)
        self.assertEqual(len(audio), 1, log)
        self.assertIn("./missing.so failed to load!", log)
        self.assertEqual(self.stderr_lines(run), [
            "orven: log in %s/orven.log" % self.dir_real,
            "orven: no audio device (%s): running silent" % audio[0][len("createDirectMusic: InitAudio() "):],
            "orven: module failed to load: " + reason[0][len("loadModule: "):],
            "orven: exit code 3: the command line's load of ./missing.so failed"])

    def test_no_device_is_said_on_stderr(self):
        run = self.run_orven("--frames", "2", env={"SDL_VIDEODRIVER": "no-such-driver"})
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(run.log_lines()[-2:], ["Exiting program...", "closing orven.log"])
        self.assertIn("orven: no display or OpenGL: the device could not be created (orven.log says more)",
                      self.stderr_lines(run))

    def test_a_size_the_device_cannot_take_is_named(self):
        # (config.orven, the size named)
        cases = [
            ("screen_dimensions -5 480\n", "-5 by 480"),
            ("screen_dimensions 20000 100\n", "20000 by 100"),
            ("screen_dimensions 640 0\n", "640 by 0"),
            ("screen_full false\nscreen_dimensions 800 -1\n", "800 by -1"),
        ]
        for config, size in cases:
            with self.subTest(config=config):
                self.write("config.orven", config)
                run = self.run_orven("--headless", "--frames", "2")
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(run.log_lines()[-2:], ["Exiting program...", "closing orven.log"])
                self.assertEqual(self.stderr_lines(run)[1:], [
                    "orven: the device cannot take a screen of %s pixels (screen_dimensions in config.orven)"
                    % size])


class RunsThatFail(ScratchTest):
    """A game's CI runs ORVEN with --frames and trusts its exit code: a run
    whose game did not load, threw, drew too few frames or left no screenshot
    fails, with one stderr line that says why."""

    def verdict(self, run):
        """The stderr lines that give the exit code's reason."""
        return [line for line in lines_of(run.stderr) if line.startswith("orven: exit code ")]

    def check(self, run, code, why):
        self.assertEqual(run.returncode, code, run.stderr)
        self.assertEqual(self.verdict(run), ["orven: exit code %d: %s" % (code, why)] if why else [])
        lines = run.log_lines()
        self.assertTrue(is_subsequence(SHUTDOWN_TRACE, lines), lines)

    def started(self, *args):
        """A run drawing its frames, its log that of its own."""
        if os.path.exists(os.path.join(self.dir, "orven.log")):
            os.remove(os.path.join(self.dir, "orven.log"))
        run = Orven(self.dir, args).start()
        run.wait_log("Creating Tics counter")
        return run

    def test_a_load_on_the_command_line_that_failed(self):
        self.write("notelf.so", "just text\n")
        # (file loaded, how the log's line of why it failed begins)
        cases = [
            ("missing.so", "loadModule: ./missing.so: cannot open"),
            ("notelf.so", "loadModule: ./notelf.so: file too short for an ELF header"),
            ("no_establish.so", "loadModule: ./no_establish.so: no establishInterface export"),
            ("mangled.so", "loadModule: ./mangled.so: "),
            ("recorder_next_interface.so", "loadModule: ./recorder_next_interface.so was built for module interface"),
            ("unresolved.so", "loadModule: ./unresolved.so: undefined symbol: orvenTestNowhere"),
        ]
        for name, reason in cases:
            with self.subTest(module=name):
                if os.path.exists(os.path.join(MODULE_DIR, name)):
                    shutil.copy(os.path.join(MODULE_DIR, name), self.dir)
                run = self.run_orven("--headless", "--frames", "3", "--screenshot", "shot.bmp", "load", "./" + name)
                self.check(run, LOAD_FAILED, "the command line's load of ./%s failed" % name)
                self.assertEqual(len([line for line in run.log_lines() if line.startswith(reason)]), 1,
                                 run.log_lines())
                self.assertTrue(os.path.exists(run.path("shot.bmp")), "the frames were drawn all the same")
        run = self.run_orven("--headless", "--frames", "3", "load")
        self.check(run, LOAD_FAILED, "the command line's load names no module")

    def test_code_of_the_module_that_threw(self):
        # (module, the first throw's report): from start, a frame, stop.
        cases = [
            ("thrower_start", "start threw an exception: thrown from start"),
            ("thrower_frame", "frame threw an exception: thrown from frame"),
            ("thrower_stop", "stop threw an exception: thrown from stop"),
        ]
        for name, report in cases:
            with self.subTest(module=name):
                shutil.copy(self.module_path(name), os.path.join(self.dir, name + ".so"))
                run = self.run_orven("--headless", "--frames", "3", "load", "./%s.so" % name)
                self.check(run, MODULE_THREW, "%s/%s.so: %s" % (self.dir_real, name, report))

    def test_a_run_that_ended_before_its_frames(self):
        self.write("quit.orven", "exit\n")
        run = self.run_orven("--headless", "--frames", "300", "exec", "quit.orven")
        self.check(run, FRAMES_NOT_REACHED, "the run ended after 0 of 300 frames")
        # The system's request to end, from a CI's time-out.
        shutil.copy(self.module_path("recorder"), os.path.join(self.dir, "recorder.so"))
        with self.started("--headless", "--frames", "100000000", "load", "./recorder.so") as run:
            run.returncode = run.stop()
        self.assertEqual(run.returncode, FRAMES_NOT_REACHED, run.stderr)
        self.assertRegex("\n".join(self.verdict(run)),
                         r"^orven: exit code 6: the run ended after \d+ of 100000000 frames$")

    def test_the_first_failure_decides(self):
        # The load failed; the screenshot cannot be written either.
        run = self.run_orven("--headless", "--frames", "2", "--screenshot", "missing/shot.bmp", "load", "./missing.so")
        self.check(run, LOAD_FAILED, "the command line's load of ./missing.so failed")
        self.assertIn("orven: no screenshot %s/missing/shot.bmp: cannot write %s/missing/shot.bmp"
                      % (self.dir_real, self.dir_real), lines_of(run.stderr))
        # The module's start threw, then its script ended the run early.
        shutil.copy(self.module_path("thrower_start"), os.path.join(self.dir, "thrower_start.so"))
        self.write("quit.orven", "load ./thrower_start.so\nexit\n")
        run = self.run_orven("--headless", "--frames", "300", "--screenshot", "shot.bmp", "exec", "quit.orven")
        self.check(run, MODULE_THREW, "%s/thrower_start.so: start threw an exception: thrown from start"
                   % self.dir_real)

    def test_a_good_run_and_runs_without_frames_end_with_0(self):
        shutil.copy(self.module_path("recorder"), os.path.join(self.dir, "recorder.so"))
        run = self.run_orven("--headless", "--frames", "3", "--screenshot", "shot.bmp", "load", "./recorder.so")
        self.check(run, 0, None)
        self.assertTrue(os.path.exists(run.path("shot.bmp")))
        # Without --frames the same failures change no exit code: a load that
        # failed, a module that threw, a screenshot not written.
        with self.started("--headless", "--screenshot", "missing/shot.bmp", "load", "./missing.so") as run:
            run.returncode = run.stop()
        self.check(run, 0, None)
        shutil.copy(self.module_path("thrower_frame"), os.path.join(self.dir, "thrower_frame.so"))
        with self.started("--headless", "load", "./thrower_frame.so") as run:
            run.wait_log("%s/thrower_frame.so: frame threw an exception: thrown from frame" % self.dir_real)
            run.returncode = run.stop()
        self.check(run, 0, None)


class Screenshots(ScratchTest):
    def painted(self, *args, script=(), code=0):
        self.write("paint.orven", "\n".join(["load " + module("painter"), "paint_cube", "paint_sprite 20 20",
                                             "paint_corner"] + list(script)) + "\n")
        run = self.run_orven("--headless", *args, "exec", "paint.orven")
        self.assertEqual(run.returncode, code, run.stderr)
        return run

    def test_the_last_frame_as_the_screenshot_command_saves_it(self):
        # The painted scene does not change: the command's picture and the last
        # frame's differ only in the console's lines and title. (No --frames:
        # the run ends by `exit`.)
        os.mkdir(os.path.join(self.dir, "out"))
        self.painted("--screenshot", "out/last.bmp",
                     script=["paint_after 3 screenshot command.bmp", "paint_after 3 exit"])
        paths = [os.path.join(self.dir, "command.bmp"), os.path.join(self.dir, "out", "last.bmp")]
        headers = []
        for path in paths:
            with open(path, "rb") as f:
                headers.append(f.read(54))
        self.assertEqual(headers[0], headers[1], "the same kind of BMP")
        command, last = (Bitmap(path) for path in paths)
        self.assertEqual((last.width, last.height), (640, 480))
        self.assertEqual(last.pixel(30, 30), (255, 0, 0), "the sprite")
        for y in range(24, 260):
            self.assertEqual([last.pixel(x, y) for x in range(640)], [command.pixel(x, y) for x in range(640)], y)

    def test_relative_to_the_start_directory_whatever_resdirectory_says(self):
        elsewhere = os.path.join(self.dir, "elsewhere")
        os.mkdir(elsewhere)
        absolute = os.path.join(self.dir, "absolute.bmp")
        self.painted("--frames", "3", "--screenshot", "shot.bmp",
                     script=["set resdirectory %s/" % elsewhere])
        self.painted("--frames", "3", "--screenshot", absolute)
        self.assertEqual(os.listdir(elsewhere), [])
        for path in (os.path.join(self.dir, "shot.bmp"), absolute):
            self.assertEqual(Bitmap(path).pixel(30, 30), (255, 0, 0), path)

    def test_none_without_a_frame_or_a_place_to_write(self):
        self.write("quit.orven", "exit\n")
        run = self.run_orven("--headless", "--screenshot", "shot.bmp", "exec", "quit.orven")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("orven: no screenshot %s/shot.bmp: no frame was presented" % self.dir_real,
                      lines_of(run.stderr))
        run = self.painted("--frames", "2", "--screenshot", "missing/shot.bmp", code=SCREENSHOT_FAILED)
        self.assertIn("orven: no screenshot {0}/missing/shot.bmp: cannot write {0}/missing/shot.bmp"
                      .format(self.dir_real), lines_of(run.stderr))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "shot.bmp")))

    def test_the_demo_headless_shows_its_scene(self):
        self.assertTrue(os.path.exists(DEMO), "ORVEN_DEMO names the built demo module")
        shutil.copy(DEMO, os.path.join(self.dir, "demo.so"))
        run = self.run_orven("--headless", "--frames", "20", "--screenshot", "demo.bmp", "load", "./demo.so")
        self.assertEqual(run.returncode, 0, run.stderr)
        shot = Bitmap(run.path("demo.bmp"))
        self.assertEqual((shot.width, shot.height), (640, 480))
        colours = {shot.pixel(x, y) for x in range(0, 640, 8) for y in range(0, 480, 8)}
        self.assertGreater(len(colours), 20, "a scene, not one flat colour")


class Setup(ScratchTest):
    """scripts/setup on a machine where nothing is installed yet, with the
    commands it calls standing in: `id` says who runs it, dpkg-query knows no
    package, apt-get only notes what it is asked."""

    def setup(self, uid, *args):
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        for tool in ("bash", "grep"):
            os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
        calls = os.path.join(self.dir, "apt-get.calls")
        for name, body in (("id", "echo %d" % uid), ("dpkg-query", "exit 1"),
                           ("apt-get", 'echo "$*" >> %s' % calls)):
            path = self.write(os.path.join("bin", name), "#!/bin/sh\n%s\n" % body)
            os.chmod(path, 0o755)
        done = subprocess.run([os.path.join(SOURCE_ROOT, "scripts", "setup")] + list(args),
                              env={"PATH": bin_dir}, capture_output=True, text=True, timeout=DEADLINE)
        return done, read_lines(calls) if os.path.exists(calls) else []

    def test_running_needs_less_than_testing(self):
        for args, wanted, unwanted in (((), "libsdl2-dev", "googletest"), (("--tests",), "googletest", None)):
            with self.subTest(args=args):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                done, calls = self.setup(0, *args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(calls[0], "update")
                installed = calls[1].split()
                self.assertEqual(installed[:3], ["install", "-y", "--no-install-recommends"])
                self.assertIn(wanted, installed)
                self.assertIn("xfonts-base", installed, "the disclaimer box needs its font to run")
                if unwanted:
                    self.assertNotIn(unwanted, installed)

    def test_neither_root_nor_sudo_is_said_plainly(self):
        done, calls = self.setup(1000)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(calls, [])
        self.assertRegex(done.stderr, r"^scripts/setup: installing .*libsdl2-dev.* needs root: run it as root, "
                                      r"or as a user allowed to use sudo\n$")


class PaintedScene(XvfbTest):
    """ORVEN showing the painter's scene, for comparing what the screen shows
    with the screenshot of the same frame."""

    def start_painted_scene(self, config, *then):
        """ORVEN drawing the painter's scene, its disclaimer answered, with the
        console lines `then` after the scene's own."""
        if config is not None:
            self.write("config.orven", config)
        self.write("autoexec.orven", "\n".join([
            "load " + module("painter"), "paint_cube", "paint_sprite 20 20", "paint_corner"] + list(then))
            + "\n")
        run = Orven(self.dir, display=self.x.display).start()
        try:
            self.x.answer_box("ORVEN Disclaimer", "Return")
        except BaseException:
            run.stop()
            raise
        return run

    def show_painted_scene(self, config=None):
        """ORVEN drawing the painter's scene, its screenshot taken; returns the
        run, its window and the screenshot."""
        run = self.start_painted_scene(config, "paint_after 3 screenshot shot.bmp",
                                       "paint_after 3 dumpconsole dump.txt")
        try:
            wait_until(lambda: os.path.exists(run.path("dump.txt")) and
                       "Took screenshot shot.bmp" in self.dump(run), "the screenshot")
            return run, self.x.wait_window("ORVEN v0.0028"), Bitmap(run.path("shot.bmp"))
        except BaseException:
            run.stop()
            raise

    def wait_screen(self, matches, last):
        # Every frame shows the same painted scene, but a capture may still
        # meet an earlier one, so it is taken again until it matches.
        try:
            wait_until(matches, "the screen to show the picture", deadline=min(DEADLINE, 30))
        except AssertionError:
            self.fail("%s (where, screenshot, screen) %s" % tuple(last))

    def assert_window_size(self, window, width, height):
        out = self.x.run("xwininfo", "-id", window).stdout
        self.assertIn("Width: %d" % width, out)
        self.assertIn("Height: %d" % height, out)

    def pixels_that_differ(self, shot, rows):
        """(where, screenshot, screen) of each pixel in `rows` of the picture's
        640 columns that the screen shows otherwise."""
        _, _, pixel = self.x.image()
        return [((x, y), shot.pixel(x, y), pixel(x, y)) for y in rows for x in range(640)
                if pixel(x, y) != shot.pixel(x, y)]

    def assert_screen_shows_every_pixel_unchanged(self, shot):
        def matches():
            # Everything but the console's title and lines, which change
            # from frame to frame.
            wrong = self.pixels_that_differ(shot, range(24, 260))
            last[:] = ["%d pixels differ" % len(wrong), wrong[:5]]
            return not wrong

        last = []
        self.wait_screen(matches, last)


class FirstRun(PaintedScene):
    """The default full screen, 640 by 480, on a 1280 by 1024 X server without a
    window manager: the whole picture, twice as large, with black bars above and
    below. A window of the picture's own size shows it texel for texel."""

    screen = (1280, 1024)

    def test_the_screen_shows_the_screenshot_scaled(self):
        run, window, shot = self.show_painted_scene()
        try:
            self.assert_window_size(window, 1280, 1024)
            self.assertEqual((shot.width, shot.height), (640, 480))
            # Scale 2 (1280 / 640 is less than 1024 / 480), centred: rows 32 to
            # 991 show the picture.
            scale, top = 2, 32

            def matches():
                w, h, pixel = self.x.image()
                self.assertEqual((w, h), (1280, 1024))
                bars = [pixel(x, y) for x in range(0, 1280, 64) for y in (0, top - 1, top + 960, 1023)]
                wrong = []
                # The sprite, the corner layer and the cube; the console's title
                # (the frame rate) and its lines below change from frame to frame.
                for x in range(4, 640, 12):
                    for y in range(24, 260, 12):
                        # Where the picture is even around the point, scaling
                        # cannot blur it.
                        want = shot.pixel(x, y)
                        if any(shot.pixel(x + dx, y + dy) != want for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                            continue
                        got = pixel(x * scale + 1, top + y * scale + 1)
                        if max(abs(a - b) for a, b in zip(got, want)) > 8:
                            wrong.append(((x, y), want, got))
                grey_bars = [p for p in bars if p != (0, 0, 0)]
                last[:] = ["bars not black %s; points that differ" % grey_bars, wrong[:5]]
                return not grey_bars and not wrong

            last = []
            self.wait_screen(matches, last)
        finally:
            self.assertEqual(run.stop(), 0)

    def test_a_window_of_the_pictures_size_shows_every_pixel_unchanged(self):
        run, window, shot = self.show_painted_scene("screen_full false\n")
        try:
            self.assert_window_size(window, 640, 480)
            self.assert_screen_shows_every_pixel_unchanged(shot)
        finally:
            self.assertEqual(run.stop(), 0)

    def test_the_first_frame_too_shows_every_pixel_unchanged(self):
        # The first frame reaches the window another way than the frames after
        # it: the painter holds the next one back while the first is shown.
        run = self.start_painted_scene("screen_full false\n", "paint_hold first")
        try:
            wait_until(lambda: os.path.exists(run.path("first.held")), "the first frame held on the screen")
            shot = Bitmap(run.path("first.bmp"))
            self.assertEqual((shot.width, shot.height), (640, 480))
            # The same frame: its title and lines too.
            wrong = self.pixels_that_differ(shot, range(480))
            self.assertEqual(wrong[:5], [], "%d pixels differ" % len(wrong))
            self.write("first", "")
        finally:
            self.assertEqual(run.stop(), 0)


class FullScreenOfThePicturesSize(PaintedScene):
    """The default full screen on a 640 by 480 X server: the screen's mode is
    the picture's size, so the picture fills it unscaled, with no bars."""

    screen = (640, 480)

    def test_the_screen_shows_every_pixel_unchanged(self):
        run, window, shot = self.show_painted_scene()
        try:
            self.assert_window_size(window, 640, 480)
            self.assert_screen_shows_every_pixel_unchanged(shot)
        finally:
            self.assertEqual(run.stop(), 0)


if __name__ == "__main__":
    unittest.main()
