#!/usr/bin/env python3
"""Start-up of the real orven binary against the floor program, side by side.

Start-up is the time from the program's start (just before the driver starts
it) to its first presented frame, read from first_present.so (preloaded into
both programs, it notes when the first SDL_GL_SwapWindow returned). The two
programs run in turn, each first in every other pair, and each pair gives a
ratio, so that a machine whose speed drifts during the run still compares like
with like; the medians are reported.

Configurations: windowed ("screen_full false" in config.orven) and the default
full screen; no sound device (SDL left to probe every driver; the boot log
must say that InitAudio failed) and a sound device present (SDL's dummy
driver); each headless (no DISPLAY: SDL's offscreen driver) and under a private
Xvfb. Under Xvfb ORVEN's disclaimer is answered by the driver with xdotool;
the time the box was shown, up to its answer, is the user's and is taken off
ORVEN's figure (first_present.so notes the box's call and return too).
Headless, the box cannot be shown and fails at once; that time is ORVEN's.

ORVEN ends after its first frame with `--frames 1` when it knows that option
(its --help says so), otherwise first_present.so closes it (an SDL_QUIT event)
as a user closing the window would.

  bench/startup_bench.py [--build build-release] [--runs 9] [--only headless|xvfb] [--json FILE]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The black-box tests' private X server and condition waits.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "blackbox"))
from harness import DEADLINE, Xvfb, wait_until  # noqa: E402


def read_marks(path):
    present, box_time = None, 0
    with open(path) as marks:
        for line in marks:
            words = line.split()
            if words[0] == "present" and present is None:
                present = int(words[1])
            elif words[0] == "box":
                box_time += int(words[2]) - int(words[1])
    return present, box_time


class Runner:
    def __init__(self, args):
        build = args.build
        self.orven = os.path.abspath(os.path.join(build, "orven"))
        self.floor = os.path.abspath(os.path.join(build, "bench", "startup_floor"))
        self.shim = os.path.abspath(os.path.join(build, "bench", "libfirst_present.so"))
        for path in (self.orven, self.floor, self.shim):
            if not os.path.exists(path):
                sys.exit("missing " + path + " (build the release tree first)")
        self.scratch = tempfile.mkdtemp(prefix="orven-startup-bench-")
        self.frames_option = self.knows_frames()

    def base_env(self, display, sound):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER", "LD_PRELOAD"):
            env.pop(name, None)
        if display is not None:
            env["DISPLAY"] = display
        if sound:
            env["SDL_AUDIODRIVER"] = "dummy"
        env["LD_PRELOAD"] = self.shim
        return env

    def knows_frames(self):
        # An orven without options takes "--help" as its command line and
        # runs: the shim closes it after its first frame.
        env = self.base_env(None, True)
        env["ORVEN_BENCH_CLOSE"] = "1"
        directory = os.path.join(self.scratch, "help")
        os.makedirs(directory, exist_ok=True)
        try:
            out = subprocess.run([self.orven, "--help"], cwd=directory, env=env, capture_output=True,
                                 text=True, timeout=DEADLINE).stdout
        except subprocess.TimeoutExpired:
            return False
        return "--frames" in out

    def time_one(self, command, directory, env, xvfb=None, box=None):
        marks = os.path.join(directory, "marks")
        if os.path.exists(marks):
            os.remove(marks)
        env = dict(env, ORVEN_BENCH_MARKS=marks)
        start = time.monotonic_ns()
        process = subprocess.Popen(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if box is not None:
                xvfb.answer_box(box, "Return")
            process.wait(timeout=DEADLINE)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        present, box_time = read_marks(marks)
        if present is None:
            raise RuntimeError(" ".join(command) + ": no frame was presented")
        # Without a display the box fails at once: that is the program's time.
        if box is None:
            box_time = 0
        return (present - start - box_time) / 1e6

    def configuration(self, name, fullscreen, sound, xvfb):
        directory = os.path.join(self.scratch, name.replace(" ", "_").replace(",", ""))
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "config.orven"), "w") as config:
            config.write("" if fullscreen else "screen_full false\n")
        open(os.path.join(directory, "autoexec.orven"), "w").close()
        env = self.base_env(xvfb.display if xvfb else None, sound)
        orven = [self.orven]
        if self.frames_option:
            orven += ["--frames", "1"]
        orven_env = dict(env)
        if not self.frames_option:
            orven_env["ORVEN_BENCH_CLOSE"] = "1"
        floor = [self.floor] + (["--fullscreen"] if fullscreen else [])
        box = "ORVEN Disclaimer" if xvfb else None
        return directory, env, orven, orven_env, floor, box

    def check_log(self, directory, sound):
        with open(os.path.join(directory, "orven.log")) as log:
            text = log.read()
        failed = "createDirectMusic: InitAudio() " in text
        if failed == sound:
            raise RuntimeError("%s: the sound device was %s" % (directory, "missing" if sound else "found"))

    def measure(self, name, fullscreen, sound, xvfb, runs):
        directory, env, orven, orven_env, floor, box = self.configuration(name, fullscreen, sound, xvfb)
        # One of each first, not counted: caches warm, and the log checked.
        self.time_one(floor, directory, env)
        self.time_one(orven, directory, orven_env, xvfb, box)
        self.check_log(directory, sound)
        floors, orvens, ratios = [], [], []
        for pair in range(runs):
            # Each goes first in every other pair, so that neither is always
            # the one that runs after the other.
            if pair % 2 == 0:
                f = self.time_one(floor, directory, env)
                o = self.time_one(orven, directory, orven_env, xvfb, box)
            else:
                o = self.time_one(orven, directory, orven_env, xvfb, box)
                f = self.time_one(floor, directory, env)
            floors.append(f)
            orvens.append(o)
            ratios.append(o / f)
        return statistics.median(orvens), statistics.median(floors), statistics.median(ratios), \
            min(ratios), max(ratios)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build-release", help="the release build tree")
    parser.add_argument("--runs", type=int, default=9, help="pairs counted per configuration")
    parser.add_argument("--only", choices=("headless", "xvfb"), help="one display setting only")
    parser.add_argument("--json", metavar="FILE", help="also write the figures to FILE, for scripts/bench")
    args = parser.parse_args()
    runner = Runner(args)
    print("ending orven with %s" % ("--frames 1" if runner.frames_option else "an SDL_QUIT after its first frame"))
    print("%-40s %10s %10s %7s %15s %7s" % ("start-up, exec to first frame", "orven ms", "floor ms", "ratio",
                                           "ratio min-max", "target"))
    displays = [d for d in ("headless", "xvfb") if args.only in (None, d)]
    figures = []
    try:
        for display in displays:
            xvfb = Xvfb().__enter__() if display == "xvfb" else None
            try:
                for fullscreen in (False, True):
                    for sound in (False, True):
                        name = "%s, %s, %s" % (display, "full screen" if fullscreen else "windowed",
                                               "sound device" if sound else "no sound device")
                        o, f, r, lo, hi = runner.measure(name, fullscreen, sound, xvfb, args.runs)
                        print("%-40s %10.1f %10.1f %7.2f %7.2f-%-7.2f %7s" % (name, o, f, r, lo, hi, "1.30"),
                              flush=True)
                        figures.append({"configuration": name, "orven_ms": o, "floor_ms": f, "ratio": r,
                                        "ratio_min": lo, "ratio_max": hi, "target": 1.30, "runs": args.runs})
            finally:
                if xvfb is not None:
                    xvfb.__exit__(None, None, None)
    finally:
        shutil.rmtree(runner.scratch, ignore_errors=True)
        if args.json:
            with open(args.json, "w") as out:
                json.dump(figures, out, indent=1)


if __name__ == "__main__":
    main()
