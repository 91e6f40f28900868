"""The frame clock and the tick counter after a long run: the real binary with
its uptime clocks shifted 13 and 200 days on by a preloaded library
(tests/shims/clock_shift.c), the clock_watch module recording its ticks and the
host's frame times, and `quit` typed into the console to end it.

A 32-bit float of seconds cannot hold a 30th of a second past 2^20 seconds (12
days): a tick schedule kept in it stops advancing, no frame is drawn again and
the typed `quit` is never read. Here ticks must come 30 to a second of the
module's own clock, and every frame_time must be the time between frames to
the millisecond.
"""

import os
import shutil
import statistics
import unittest

from harness import Orven, XvfbTest, preload, read_lines, wait_until
SHIFT_LIB = os.environ.get("ORVEN_CLOCK_SHIFT_LIB", "")
DAY = 24 * 3600
# Seconds of the module's clock the checks look at, after the first second.
SPAN = 3.0


class LongUptime(XvfbTest):
    def setUp(self):
        super().setUp()
        module = self.module_path("clock_watch")
        if not os.path.exists(SHIFT_LIB):
            self.fail("the clock shim is not built: set ORVEN_CLOCK_SHIFT_LIB to the build's libclock_shift.so")
        shutil.copy(module, self.dir)
        self.run = None

    def tearDown(self):
        if self.run is not None:
            self.run.kill()
        super().tearDown()

    def frames(self):
        """(now in seconds, ticks so far, frame_time of the frame before) of every
        frame recorded."""
        path = os.path.join(self.dir, "clock.trace")
        found = []
        for line in read_lines(path) if os.path.exists(path) else []:
            fields = line.split()
            if len(fields) == 4 and fields[0] == "frame":
                found.append((int(fields[1]) / 1e9, int(fields[2]), float(fields[3])))
        return found

    def recorded_for(self, seconds):
        """The frames once they span that many seconds of the module's clock."""
        def spanning():
            frames = self.frames()
            return frames if len(frames) > 1 and frames[-1][0] - frames[0][0] >= seconds else None
        return wait_until(spanning, "%g seconds of frames in clock.trace (the main loop went on?)" % seconds)

    def run_at(self, uptime):
        self.write("config.orven", "screen_full 0\n")
        self.run = Orven(self.dir, ["load", os.path.join(self.dir_real, "clock_watch.so")],
                         env={"LD_PRELOAD": preload(SHIFT_LIB), "ORVEN_CLOCK_SHIFT": str(uptime)},
                         display=self.x.display).start()
        self.x.answer_box("ORVEN Disclaimer", "Return")
        self.run.wait_log("Creating Tics counter")
        window = self.x.wait_window("ORVEN v0.0028")
        self.x.run("xdotool", "windowfocus", "--sync", window)

        frames = self.recorded_for(1.0 + SPAN)
        # The first frame's frame_time is ORVEN's time since its start: the shim
        # really moved ORVEN's clock, not only its origin.
        self.assertGreaterEqual(frames[0][2], uptime)
        self.assertLess(frames[0][2], uptime + 600)

        start = next(i for i, f in enumerate(frames) if f[0] - frames[0][0] >= 1.0)
        window_frames = frames[start:]
        seconds = window_frames[-1][0] - window_frames[0][0]
        ticks = window_frames[-1][1] - window_frames[0][1]
        # Ticks follow ORVEN's clock exactly; the module reads its own a little
        # after ORVEN did, whence the slack of two.
        self.assertLessEqual(abs(ticks - 30 * seconds), 2,
                             "%d ticks in %.3f s of the module's clock" % (ticks, seconds))

        # frame i carries the frame_time of frame i - 1, the time between the
        # starts of frames i - 2 and i - 1.
        errors = []
        for before, last, this in zip(frames[start - 2:], frames[start - 1:], frames[start:]):
            frame_time = this[2]
            self.assertAlmostEqual(frame_time * 1000, round(frame_time * 1000), delta=1e-3,
                                   msg="frame_time %r is not whole milliseconds" % frame_time)
            errors.append(abs(frame_time - (last[0] - before[0])))
        # ORVEN's clock counts whole milliseconds; a preemption between its
        # reading and the module's may stretch the odd frame.
        self.assertLess(statistics.median(errors), 0.001,
                        "frame_time against the module's clock, median error %.6f s" % statistics.median(errors))

        # A typed line still reaches the console, and quit ends the run.
        self.x.run("xdotool", "type", "--delay", "20", "quit")
        self.x.run("xdotool", "key", "Return")
        self.assertEqual(self.run.wait(), 0, self.run.stderr[-4000:])
        lines = self.run.log_lines()
        self.assertIn("Cleanup()", lines)
        self.assertEqual(lines[-1], "closing orven.log")

    def test_after_13_days(self):
        self.run_at(13 * DAY)

    def test_after_200_days(self):
        self.run_at(200 * DAY)


if __name__ == "__main__":
    unittest.main()
