"""Deterministic runs for a game's CI: the fixed clock (--fixed-fps), the
record of a run (--record) replayed exactly (--replay), and the last frame
compared with an approved picture (--compare, --tolerance)."""

import os
import shutil
import subprocess
import sys
import unittest

from harness import Orven, ScratchTest, XvfbTest, read_lines, wait_until

DEMO = os.environ.get("ORVEN_DEMO", "")
RATE = 60
# The fixed clock's step: 1/60 s in whole nanoseconds.
STEP = (10**9 + RATE // 2) // RATE
COMPARE_FAILED = 7
REPLAY_REFUSED = 8


def bitmap_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def with_pixel_changed(source, target, by):
    """Copies a 24- or 32-bit BMP with the blue channel of its first stored
    pixel moved by `by` (down when it would pass 255)."""
    data = bytearray(bitmap_bytes(source))
    offset = int.from_bytes(data[10:14], "little")
    data[offset] = data[offset] - by if data[offset] >= by else data[offset] + by
    with open(target, "wb") as f:
        f.write(data)


class DemoTest(ScratchTest):
    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(DEMO), "ORVEN_DEMO names the built demo module")
        shutil.copy(DEMO, os.path.join(self.dir, "demo.so"))
        self.write("config.orven", "screen_full 0\n")

    def demo(self, *options, preexec=None):
        return self.run_orven("--headless", *options, "load", "./demo.so", preexec=preexec)


class FixedClock(DemoTest):
    def test_every_frame_advances_the_clock_by_one_nth_and_ticks_keep_that_schedule(self):
        shutil.copy(self.module_path("clock_watch"), self.dir)
        frames = 200
        run = self.run_orven("--headless", "--fixed-fps", str(RATE), "--frames", str(frames),
                             "load", "./clock_watch.so")
        self.assertEqual(run.returncode, 0, run.stderr)
        trace = [line.split() for line in read_lines(run.path("clock.trace"))]
        # Frame k (from 1) reads k steps; its line holds the ticks run before
        # it and the frame_time of frame k - 1. The first frame writes none.
        self.assertEqual(len(trace), frames - 1)
        origin = STEP // 10**6
        for k, (_, _, ticks, frame_time) in enumerate(trace, start=2):
            with self.subTest(frame=k):
                self.assertAlmostEqual(float(frame_time), STEP / 1e9, delta=1e-9)
                # Ticks run by frame k's entry: tick n runs once the clock is
                # past origin + n/30 s.
                now = k * STEP // 10**6
                self.assertEqual(int(ticks), sum(1 for n in range(1, frames) if (now - origin) * 30 > n * 1000))

    def test_two_runs_give_the_same_picture_one_beside_a_busy_process(self):
        cpu = sorted(os.sched_getaffinity(0))[0]
        pin = lambda: os.sched_setaffinity(0, {cpu})
        quiet = self.demo("--fixed-fps", str(RATE), "--frames", "300", "--screenshot", "quiet.bmp", preexec=pin)
        self.assertEqual(quiet.returncode, 0, quiet.stderr)
        busy = subprocess.Popen([sys.executable, "-c", "while True: pass"], preexec_fn=pin)
        try:
            loaded = self.demo("--fixed-fps", str(RATE), "--frames", "300", "--screenshot", "loaded.bmp",
                               preexec=pin)
        finally:
            busy.kill()
            busy.wait()
        self.assertEqual(loaded.returncode, 0, loaded.stderr)
        self.assertEqual(bitmap_bytes(quiet.path("quiet.bmp")), bitmap_bytes(loaded.path("loaded.bmp")))

    def test_a_wrong_rate_is_a_usage_error(self):
        for value in ("0", "-1", "sixty", ""):
            with self.subTest(value=value):
                run = self.demo("--fixed-fps", value)
                self.assertEqual(run.returncode, 2)
                self.assertIn("--fixed-fps needs", run.stderr)


class Compare(DemoTest):
    def setUp(self):
        super().setUp()
        run = self.demo("--fixed-fps", str(RATE), "--frames", "90", "--screenshot", "approved.bmp")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.approved = run.path("approved.bmp")

    def compare(self, picture, *tolerance):
        return self.demo("--fixed-fps", str(RATE), "--frames", "90", "--screenshot", "shot.bmp",
                         "--compare", picture, *tolerance)

    def test_the_same_picture_passes(self):
        run = self.compare("approved.bmp")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("compare:", run.stderr)
        self.assertFalse(os.path.exists(run.path("shot.diff.bmp")))

    def test_changed_pixels_fail_with_their_count_and_largest_difference_within_the_tolerance(self):
        with_pixel_changed(self.approved, os.path.join(self.dir, "changed.bmp"), 5)
        cases = [((), COMPARE_FAILED), (("--tolerance", "4"), COMPARE_FAILED), (("--tolerance", "5"), 0)]
        for tolerance, status in cases:
            with self.subTest(tolerance=tolerance):
                if os.path.exists(os.path.join(self.dir, "shot.diff.bmp")):
                    os.remove(os.path.join(self.dir, "shot.diff.bmp"))
                run = self.compare("changed.bmp", *tolerance)
                self.assertEqual(run.returncode, status, run.stderr)
                if status == 0:
                    self.assertFalse(os.path.exists(run.path("shot.diff.bmp")))
                    continue
                self.assertIn("compare: 1 pixel differs from " + os.path.join(self.dir_real, "changed.bmp") +
                              ", by up to 5", run.stderr)
                self.assertIn("exit code 7", run.stderr)
                with open(run.path("shot.diff.bmp"), "rb") as f:
                    self.assertEqual(f.read(2), b"BM")

    def test_a_picture_that_is_no_bmp_fails_the_comparison(self):
        self.write("broken.bmp", "not a picture")
        run = self.compare("broken.bmp")
        self.assertEqual(run.returncode, COMPARE_FAILED, run.stderr)
        self.assertIn("is not a BMP file", run.stderr)

    def test_compare_without_a_screenshot_is_a_usage_error(self):
        run = self.demo("--compare", "approved.bmp")
        self.assertEqual(run.returncode, 2)
        self.assertIn("--compare needs --screenshot", run.stderr)


class Refusal(DemoTest):
    def setUp(self):
        super().setUp()
        run = self.demo("--fixed-fps", str(RATE), "--frames", "60", "--record", "run.rec")
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(run.path("run.rec")) as f:
            self.record = f.read()

    def replay(self, text, *options):
        self.write("other.rec", text)
        return self.demo("--replay", "other.rec", *options)

    def test_a_damaged_or_foreign_record_is_refused_with_a_line_saying_why(self):
        header_end = self.record.index("start\n")
        foreign = self.record.replace("version ", "version x", 1)
        cases = [
            ("cut inside a line", self.record[:-3], "the record ends inside a line"),
            ("cut inside the header", self.record[:header_end], "the header is cut short"),
            ("no record", "GIF89a\n", "line 1: not an ORVEN record"),
            ("another format", self.record.replace("orven-record 1", "orven-record 9", 1), "record format 9"),
            ("a damaged entry", self.record.replace("\nf ", "\nf x", 1), "a wrong clock reading"),
            ("another version", foreign, "it was made by ORVEN x"),
        ]
        for name, text, why in cases:
            with self.subTest(name):
                run = self.replay(text)
                self.assertEqual(run.returncode, REPLAY_REFUSED, run.stderr)
                self.assertIn("cannot replay other.rec: ", run.stderr)
                self.assertIn(why, run.stderr)
        with self.subTest("another version, with --replay-any"):
            run = self.replay(foreign, "--replay-any")
            self.assertEqual(run.returncode, 0, run.stderr)

    def test_a_record_of_another_module_file_is_refused(self):
        shutil.copy(self.module_path("clock_watch"), os.path.join(self.dir, "demo.so"))
        run = self.replay(self.record)
        self.assertEqual(run.returncode, REPLAY_REFUSED, run.stderr)
        self.assertIn("it was made with the module", run.stderr)

    def test_a_record_cut_at_a_line_ends_where_it_stops(self):
        # A run that crashed leaves its record up to the last whole line.
        cut = self.record[:self.record.index("\nf ", len(self.record) // 2) + 1]
        run = self.replay(cut, "--frames", "60")
        self.assertEqual(run.returncode, 6, run.stderr)
        self.assertIn("the run ended after " + str(cut.count("\nf ")) + " of 60 frames", run.stderr)


class RecordCommands(DemoTest):
    def test_record_and_stoprecord_from_a_script(self):
        self.write("autoexec.orven", "load demo.so\nstoprecord\nrecord cmd.rec\ndumpconsole dump.txt\n")
        run = self.run_orven("--headless", "--fixed-fps", str(RATE), "--frames", "30")
        self.assertEqual(run.returncode, 0, run.stderr)
        dump = self.dump(run)
        self.assertIn("stoprecord: not recording", dump)
        self.assertIn("Recording to cmd.rec", dump)
        lines = read_lines(run.path("cmd.rec"))
        self.assertEqual(lines[:3], ["orven-record 1", "version v0.0028", "fixed-fps 60"])
        self.assertTrue(lines[3].startswith("module " + os.path.join(self.dir_real, "demo.so") + " "), lines[3])
        self.assertEqual([line for line in lines if line.startswith("f ")],
                         ["f %d" % (k * STEP) for k in range(1, 31)])
        self.assertEqual(lines[-1], "end")


class ReRecord(DemoTest):
    def test_a_replay_recorded_again_gives_the_same_record(self):
        kept = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "demo", "recorded", "gem-run.rec")
        shutil.copy(kept, self.dir)
        run = self.demo("--replay", "gem-run.rec", "--replay-any", "--record", "again.rec")
        self.assertEqual(run.returncode, 0, run.stderr)
        entries = lambda path: [line for line in read_lines(path)[5:] if line[0] not in "ac"]
        # Focus and typed lines are the window's and the keys' own: a headless
        # replay has no focus message, and its keys' lines are typed again.
        self.assertEqual(entries(run.path("again.rec")), entries(run.path("gem-run.rec")))


class LiveRecord(XvfbTest):
    """Gem Run played in a window under Xvfb with keys and mouse moves while
    ORVEN records, then replayed headless in another directory."""

    def test_the_replay_ends_with_the_live_runs_picture_and_console(self):
        self.assertTrue(os.path.exists(DEMO), "ORVEN_DEMO names the built demo module")
        shutil.copy(DEMO, os.path.join(self.dir, "demo.so"))
        self.write("config.orven", "screen_full 0\n")
        run = Orven(self.dir, ["--record", "play.rec", "--screenshot", "live.bmp", "load", "./demo.so"],
                    display=self.x.display).start()
        self.x.answer_box("ORVEN Disclaimer", "Return")
        run.wait_log("./demo.so loaded")
        window = self.x.wait_window("ORVEN v0.0028")
        self.x.run("xdotool", "windowfocus", "--sync", window)
        wait_until(lambda: os.path.getsize(run.path("play.rec")) > 200, "the record to grow")
        def recorded(entry):
            with open(run.path("play.rec")) as f:
                return entry in f.read()
        for dx, dy in ((40, 0), (25, -10), (-30, 15)):
            self.x.run("xdotool", "mousemove_relative", "--", str(dx), str(dy))
        wait_until(lambda: recorded("\nm "), "mouse moves in the record")
        self.x.run("xdotool", "key", "--delay", "30", "Left", "Left", "Right", "Up", "space", "Right")
        self.x.run("xdotool", "key", "--delay", "30", "F12")
        self.x.run("xdotool", "type", "--delay", "30", "dumpconsole dump.txt")
        self.x.run("xdotool", "key", "--delay", "30", "Return")
        wait_until(lambda: os.path.exists(run.path("dump.txt")), "the live run's console dump")
        self.x.run("xdotool", "type", "--delay", "30", "quit")
        self.x.run("xdotool", "key", "Return")
        self.assertEqual(run.wait(), 0, run.stderr)
        record = run.path("play.rec")
        with open(record) as f:
            recorded = f.read()
        self.assertIn("\nk ", recorded, "the keys are in the record")
        self.assertIn("\nm ", recorded, "the mouse moves are in the record")
        self.assertIn("\nc dumpconsole dump.txt\n", recorded)

        # The console shows the directory's full name: the replay runs where
        # the live run ran, on a copy of its files, the live run's results
        # moved aside.
        shutil.move(run.path("dump.txt"), run.path("live_dump.txt"))
        os.remove(record)
        self.write("replay.rec", recorded)
        replay = Orven(self.dir, ["--headless", "--replay", "replay.rec", "--screenshot", "replayed.bmp",
                                  "--compare", "live.bmp", "load", "./demo.so"]).start()
        self.assertEqual(replay.wait(), 0, replay.stderr)
        self.assertNotIn("no longer follows the record", replay.stderr)
        self.assertEqual(bitmap_bytes(run.path("live.bmp")), bitmap_bytes(run.path("replayed.bmp")))
        self.assertEqual(read_lines(run.path("live_dump.txt")), read_lines(run.path("dump.txt")))


if __name__ == "__main__":
    unittest.main()
