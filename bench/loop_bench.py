#!/usr/bin/env python3
"""ORVEN running and ending, the real orven binary against the floor program
(bench/startup_floor: the least SDL2 + GL program that draws ORVEN's console
frame), side by side: each pair runs one and then the other, each first in
every other pair, and the ratio of each pair is taken; the medians are
reported, with the lowest and highest ratios.

- Capped: under a private Xvfb, windowed, no sound device, the console open on
  its boot banner (an empty autoexec.orven); `orven --max-fps 60` against
  `startup_floor --frames 0 --max-fps 60`, which sleeps until each frame is
  due. Over SPAN seconds after a second of warming up: frames a second, the
  processor time a second of all the process's threads
  (/proc/PID/task/*/schedstat) and the 99th percentile of the intervals
  between presented frames.
- Exit after SIGTERM: headless (SDL's offscreen driver) and windowed under the
  private Xvfb, no sound device, each program a second after its first frame;
  from the signal to the process's end as its parent sees it (waitpid).
- Exit after the last frame: `orven --headless --frames 1` against the floor's
  one frame; from the return of the last SDL_GL_SwapWindow to the process's
  end.
- The whole process: the same runs, from their start to their end.

Presented frames are read from first_present.so, preloaded into both.

  bench/loop_bench.py [--build build-bench] [--pairs 15] [--capped-pairs 5] [--json FILE] [--orven BINARY]
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "blackbox"))
from harness import DEADLINE, Xvfb, wait_until  # noqa: E402

CAP = 60
SPAN = 4.0


def cpu_ns(pid):
    """The processor time so far of every thread of the process, in ns."""
    total = 0
    tasks = "/proc/%d/task" % pid
    for tid in os.listdir(tasks):
        try:
            with open(os.path.join(tasks, tid, "schedstat")) as stat:
                total += int(stat.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


class Run:
    """One process of either program, ended by its own frame limit or by a
    signal; its exit is seen by a blocking waitpid, to the microsecond."""

    def __init__(self, command, directory, env):
        self.marks = os.path.join(directory, "marks")
        self.presents = os.path.join(directory, "presents")
        for path in (self.marks, self.presents):
            if os.path.exists(path):
                os.remove(path)
        env = dict(env, ORVEN_BENCH_MARKS=self.marks, ORVEN_BENCH_PRESENTS=self.presents)
        self.started = time.monotonic_ns()
        self.process = subprocess.Popen(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.watchdog = threading.Timer(DEADLINE, self.process.kill)
        self.watchdog.start()

    def wait_first_frame(self):
        def presented():
            if not os.path.exists(self.marks):
                return None
            with open(self.marks) as marks:
                return any(line.startswith("present ") for line in marks) or None
        wait_until(presented, "the first frame of " + " ".join(self.process.args))

    def wait(self):
        """Waits for the end; returns its time (monotonic ns)."""
        code = self.process.wait()
        ended = time.monotonic_ns()
        self.watchdog.cancel()
        if code != 0:
            raise RuntimeError("%s ended with %d" % (" ".join(self.process.args), code))
        return ended

    def frames(self):
        with open(self.presents) as presents:
            return [int(line.split()[1]) for line in presents if line.startswith("frame ")]


class Runner:
    def __init__(self, build, orven=None):
        self.orven = os.path.abspath(orven or os.path.join(build, "orven"))
        self.floor = os.path.abspath(os.path.join(build, "bench", "startup_floor"))
        self.shim = os.path.abspath(os.path.join(build, "bench", "libfirst_present.so"))
        for path in (self.orven, self.floor, self.shim):
            if not os.path.exists(path):
                sys.exit("missing " + path + " (build the release tree first)")
        self.scratch = tempfile.mkdtemp(prefix="orven-loop-bench-")
        self.directory = os.path.join(self.scratch, "run")
        os.makedirs(self.directory)
        with open(os.path.join(self.directory, "config.orven"), "w") as config:
            config.write("screen_full false\n")
        open(os.path.join(self.directory, "autoexec.orven"), "w").close()

    def env(self, display=None):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER", "LD_PRELOAD"):
            env.pop(name, None)
        if display is not None:
            env["DISPLAY"] = display
        env["LD_PRELOAD"] = self.shim
        return env

    def capped(self, orven, xvfb):
        """(frames a second, processor ns a second, 99th percentile interval in
        ms) of a capped run of either program."""
        if orven:
            run = Run([self.orven, "--max-fps", str(CAP)], self.directory, self.env(xvfb.display))
            xvfb.answer_box("ORVEN Disclaimer", "Return")
        else:
            run = Run([self.floor, "--frames", "0", "--max-fps", str(CAP)], self.directory,
                      self.env(xvfb.display))
        run.wait_first_frame()
        time.sleep(1.0)
        t0, cpu0 = time.monotonic_ns(), cpu_ns(run.process.pid)
        time.sleep(SPAN)
        t1, cpu1 = time.monotonic_ns(), cpu_ns(run.process.pid)
        run.process.send_signal(signal.SIGTERM)
        run.wait()
        frames = [t for t in run.frames() if t0 <= t <= t1]
        gaps = [(b - a) / 1e6 for a, b in zip(frames, frames[1:])]
        fps = (len(frames) - 1) / ((frames[-1] - frames[0]) / 1e9)
        return fps, (cpu1 - cpu0) / ((t1 - t0) / 1e9), percentile(gaps, 0.99)

    def signalled_exit(self, orven, xvfb=None):
        """ms from SIGTERM, a second after the first frame, to the end;
        headless, or windowed under the X server."""
        if orven:
            command = [self.orven] if xvfb else [self.orven, "--headless"]
        else:
            command = [self.floor, "--frames", "0"]
        run = Run(command, self.directory, self.env(xvfb.display if xvfb else None))
        if orven and xvfb:
            xvfb.answer_box("ORVEN Disclaimer", "Return")
        run.wait_first_frame()
        time.sleep(1.0)
        sent = time.monotonic_ns()
        run.process.send_signal(signal.SIGTERM)
        return (run.wait() - sent) / 1e6

    def one_frame(self, orven):
        """(ms from the last frame to the end, ms of the whole process)."""
        command = [self.orven, "--headless", "--frames", "1"] if orven else [self.floor]
        run = Run(command, self.directory, self.env())
        ended = run.wait()
        return (ended - run.frames()[-1]) / 1e6, (ended - run.started) / 1e6


def pairs(measure, count):
    """Runs `measure(orven)` for floor and orven in turn, `count` pairs after
    one of each not counted; returns the lists of both and of their ratios."""
    measure(False)
    measure(True)
    orvens, floors = [], []
    for pair in range(count):
        if pair % 2 == 0:
            f, o = measure(False), measure(True)
        else:
            o, f = measure(True), measure(False)
        orvens.append(o)
        floors.append(f)
    return orvens, floors


def figure(label, unit, orvens, floors, target, ratio=True):
    ratios = [o / f for o, f in zip(orvens, floors)]
    return {"label": label, "unit": unit, "orven": statistics.median(orvens), "floor": statistics.median(floors),
            "ratio": statistics.median(ratios) if ratio else None, "ratio_min": min(ratios),
            "ratio_max": max(ratios), "target": target, "pairs": len(orvens)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build-bench", help="the release build tree")
    parser.add_argument("--pairs", type=int, default=15, help="pairs counted for each exit figure")
    parser.add_argument("--capped-pairs", type=int, default=5, help="pairs counted for the capped figures")
    parser.add_argument("--json", metavar="FILE", help="also write the figures to FILE, for scripts/bench")
    parser.add_argument("--orven", metavar="BINARY", help="another orven than the build tree's, to compare")
    args = parser.parse_args()
    runner = Runner(args.build, args.orven)
    figures = []
    try:
        with Xvfb() as xvfb:
            capped_o, capped_f = pairs(lambda orven: runner.capped(orven, xvfb), args.capped_pairs)
            xvfb_exit = pairs(lambda orven: runner.signalled_exit(orven, xvfb), args.pairs)
        fps = [c[0] for c in capped_o]
        figures.append(figure("capped at %d, frames a second (target: within 2%% of %d)" % (CAP, CAP), "",
                              fps, [c[0] for c in capped_f], None, ratio=False))
        # What the target holds: the median's distance from the cap, a fraction of it.
        figures[-1]["off_cap"] = abs(statistics.median(fps) - CAP) / CAP
        figures.append(figure("capped at %d, processor time a second, over the capped floor" % CAP, "ms",
                              [c[1] / 1e6 for c in capped_o], [c[1] / 1e6 for c in capped_f], 1.1))
        figures.append(figure("capped at %d, 99th percentile frame-to-frame interval, over the floor's" % CAP,
                              "ms", [c[2] for c in capped_o], [c[2] for c in capped_f], 1.0))
        o, f = pairs(runner.signalled_exit, args.pairs)
        figures.append(figure("exit, SIGTERM a second after the first frame, headless", "ms", o, f, 1.3))
        figures.append(figure("exit, SIGTERM a second after the first frame, under Xvfb, windowed", "ms",
                              *xvfb_exit, 1.3))
        one_o, one_f = pairs(runner.one_frame, args.pairs)
        figures.append(figure("exit, from the last frame of `--frames 1`, headless", "ms",
                              [x[0] for x in one_o], [x[0] for x in one_f], 1.3))
        figures.append(figure("whole process, `--headless --frames 1`", "ms",
                              [x[1] for x in one_o], [x[1] for x in one_f], 1.5))
    finally:
        shutil.rmtree(runner.scratch, ignore_errors=True)
    for f in figures:
        ratio = "%.2f× (%.2f–%.2f)" % (f["ratio"], f["ratio_min"], f["ratio_max"]) if f["ratio"] else "—"
        print("%-80s %9.2f %9.2f %-20s %s" % (f["label"], f["orven"], f["floor"], ratio, f["target"]), flush=True)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(figures, out, indent=1)


if __name__ == "__main__":
    main()
