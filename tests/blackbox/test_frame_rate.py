"""The frame cap and vsync: the console variables `maxfps` and `vsync`, set by
the options --max-fps and --vsync, config.orven, a script and a typed line.

The clock_watch module records every frame it is called for on its own clock
(CLOCK_MONOTONIC), with the ticks run so far. A cap of 10 frames a second must
hold the frames 0.1 s apart, with ticks still 30 to a second; without a cap
the frames come far faster. How fast, and how little a capped run costs, is
for the benchmarks (scripts/bench); here the band is wide and only tells a cap
from none. A quit signal that comes while the loop sleeps for the next frame
ends the run through the whole shutdown.
"""

import os
import shutil
import statistics
import unittest

from harness import SHUTDOWN_TRACE, Orven, XvfbTest, read_lines, wait_until

CAP = 10
# Seconds of the module's clock the checks look at, after the first second.
SPAN = 2.0


class FrameRate(XvfbTest):
    def setUp(self):
        super().setUp()
        shutil.copy(self.module_path("clock_watch"), self.dir)
        self.write("config.orven", "screen_full 0\n")

    def frames(self):
        """(now in seconds, ticks so far) of every frame recorded."""
        path = os.path.join(self.dir, "clock.trace")
        found = []
        for line in read_lines(path) if os.path.exists(path) else []:
            fields = line.split()
            if len(fields) == 4 and fields[0] == "frame":
                found.append((int(fields[1]) / 1e9, int(fields[2])))
        return found

    def watch(self, run):
        """The frames after the first second, once they span SPAN seconds."""
        def spanning():
            frames = self.frames()
            if len(frames) < 2 or frames[-1][0] - frames[0][0] < 1.0 + SPAN:
                return None
            return [f for f in frames if f[0] - frames[0][0] >= 1.0]
        return wait_until(spanning, "%g seconds of frames in clock.trace (the main loop went on?)" % (1 + SPAN))

    def start(self, *args):
        return Orven(self.dir, ["--headless"] + list(args), display=self.x.display).start()

    def check_capped(self, frames):
        gaps = [b[0] - a[0] for a, b in zip(frames, frames[1:])]
        # The cap's period is 0.1 s; a slow frame may stretch one, none comes early.
        self.assertGreater(statistics.median(gaps), 0.9 / CAP, "frames %s s apart" % statistics.median(gaps))
        self.assertLess(statistics.median(gaps), 3.0 / CAP, "frames %s s apart" % statistics.median(gaps))
        seconds = frames[-1][0] - frames[0][0]
        ticks = frames[-1][1] - frames[0][1]
        # The module reads its clock a little after ORVEN read its own: a tick of
        # slack at either end.
        self.assertLessEqual(abs(ticks - 30 * seconds), 2, "%d ticks in %.3f s" % (ticks, seconds))

    def check_shutdown(self, run):
        self.assertEqual(run.stop(), 0, run.stderr[-4000:])
        lines = run.log_lines()
        self.assertIn("Cleanup()", lines)
        self.assertEqual(lines[-len(SHUTDOWN_TRACE) + 1:], SHUTDOWN_TRACE[1:])

    def test_a_cap_holds_frames_apart_and_ticks_keep_their_rate(self):
        load = ["load", os.path.join(self.dir_real, "clock_watch.so")]
        self.write("cap.orven", "set maxfps %d\nload %s\n" % (CAP, os.path.join(self.dir_real, "clock_watch.so")))
        cases = [
            ("option", ["--max-fps", str(CAP)] + load, ""),
            ("config.orven", load, "screen_full 0\nset maxfps %d\n" % CAP),
            ("a script", ["exec", "cap.orven"], ""),
            # The variable, not the option, holds once a script has set it.
            ("a script over the option", ["--max-fps", "1000", "exec", "cap.orven"], ""),
        ]
        for name, args, config in cases:
            with self.subTest(set_by=name):
                self.write("config.orven", config or "screen_full 0\n")
                if os.path.exists(os.path.join(self.dir, "clock.trace")):
                    os.remove(os.path.join(self.dir, "clock.trace"))
                with self.start(*args) as run:
                    self.check_capped(self.watch(run))
                    # Asleep for the next frame most of the time: the signal
                    # must still end the run through the whole shutdown.
                    self.check_shutdown(run)

    def test_without_a_cap_frames_come_faster(self):
        with self.start("load", os.path.join(self.dir_real, "clock_watch.so")) as run:
            frames = self.watch(run)
            gaps = [b[0] - a[0] for a, b in zip(frames, frames[1:])]
            self.assertLess(statistics.median(gaps), 0.9 / CAP)
            self.check_shutdown(run)

    def test_a_typed_line_sets_the_cap(self):
        # Windowed under the X server, the console open: the line typed there.
        with Orven(self.dir, ["load", os.path.join(self.dir_real, "clock_watch.so")],
                   display=self.x.display).start() as run:
            self.x.answer_box("ORVEN Disclaimer", "Return")
            window = self.x.wait_window("ORVEN v0.0028")
            self.x.run("xdotool", "windowfocus", "--sync", window)
            run.wait_log("Creating Tics counter")
            self.x.run("xdotool", "type", "--delay", "20", "set maxfps %d" % CAP)
            self.x.run("xdotool", "key", "Return")
            wait_until(lambda: self.capped_since_typed(), "frames capped after the typed line")
            self.check_shutdown(run)

    def capped_since_typed(self):
        frames = self.frames()
        gaps = [b[0] - a[0] for a, b in zip(frames, frames[1:])]
        # The last twenty gaps all at the cap: the typed line has taken.
        return len(gaps) >= 20 and all(g > 0.9 / CAP for g in gaps[-20:])

    def test_vsync_leaves_the_frames_going(self):
        # Whether the display can wait for its retrace differs from one machine
        # to the next; either way the frames go on, and a display that cannot
        # says so in the boot log.
        self.write("vsync.orven", "dumpvariables\ndumpconsole dump.txt\nload %s\n"
                   % os.path.join(self.dir_real, "clock_watch.so"))
        cases = [("option", ["--vsync"], ""), ("config.orven", [], "screen_full 0\nset vsync true\n")]
        for name, options, config in cases:
            with self.subTest(set_by=name):
                self.write("config.orven", config or "screen_full 0\n")
                if os.path.exists(os.path.join(self.dir, "clock.trace")):
                    os.remove(os.path.join(self.dir, "clock.trace"))
                with self.start(*options, "exec", "vsync.orven") as run:
                    self.watch(run)
                    self.check_shutdown(run)
                    self.assertIn("bool - vsync: true", read_lines(run.path("dump.txt")))
                    said = [line for line in run.log_lines() if line.startswith("setVerticalSync")]
                    self.assertIn(said, ([], ["setVerticalSync: the display cannot wait for its vertical retrace"]))


if __name__ == "__main__":
    unittest.main()
