#!/usr/bin/env python3
"""Deterministic runs measured: the demo's kept recording (examples/demo/recorded)
replayed headless against the real time it took to play, the record's size per
minute of play, and what recording adds to a frame.

- Replay speed: `orven --headless --replay gem-run.rec` of the demo, from its
  start to its end, against the recorded run's own length (its last clock
  reading); frames a second and the ratio to real time. A run of the demo on
  `--fixed-fps 60 --frames N` gives the same for a longer span.
- Record size: the kept record's bytes per minute of its play, and those of a
  minute of `--fixed-fps 60` frames without input (3,600 frames).
- Recording's overhead: `--fixed-fps 60 --frames N` of the demo with and
  without `--record`, in pairs, each first in every other pair; a frame's time
  is the difference between runs of LONG and SHORT frames over their
  difference, so that start-up and shutdown drop out. The medians are
  reported with the ratio.

  bench/replay_bench.py --orven BUILD/orven --demo BUILD/examples/demo.so [--pairs 7]

Not a test: nothing asserts these figures.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEPT = os.path.join(ROOT, "examples", "demo", "recorded")
SHORT, LONG = 60, 1860


def timed(args, cwd):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    start = time.monotonic()
    subprocess.run(args, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def record_span(path):
    """(frames, seconds from the first frame's reading to the last) of a record."""
    readings = [int(line.split()[1]) for line in open(path) if line.startswith("f ")]
    return len(readings), (readings[-1] - readings[0]) / 1e9


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orven", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--pairs", type=int, default=7)
    options = parser.parse_args()
    orven = os.path.abspath(options.orven)
    work = tempfile.mkdtemp(prefix="orven-replay-bench-")
    try:
        for name in os.listdir(KEPT):
            shutil.copy(os.path.join(KEPT, name), work)
        shutil.copy(options.demo, os.path.join(work, "demo.so"))
        replay = [orven, "--headless", "--replay", "gem-run.rec", "--replay-any", "load", "./demo.so"]
        timed(replay, work)
        replays = [timed(replay, work) for _ in range(options.pairs)]
        frames, span = record_span(os.path.join(work, "gem-run.rec"))
        took = statistics.median(replays)
        print("replay of the kept record: %d frames, %.2f s played, replayed in %.3f s (median of %d): "
              "%.0f frames a second, %.1f times real time" % (frames, span, took, len(replays), frames / took,
                                                              span / took))

        fixed = [orven, "--headless", "--fixed-fps", "60"]
        long_run = fixed + ["--frames", str(LONG), "load", "./demo.so"]
        took = statistics.median(timed(long_run, work) for _ in range(3))
        print("--fixed-fps 60 --frames %d: %.3f s, %.0f frames a second, %.1f times real time"
              % (LONG, took, LONG / took, LONG / 60 / took))

        size = os.path.getsize(os.path.join(work, "gem-run.rec"))
        print("the kept record: %d bytes for %.2f s of play: %.1f kB a minute" % (size, span, size / span * 60 / 1000))
        timed(fixed + ["--frames", "3600", "--record", "minute.rec", "load", "./demo.so"], work)
        print("a minute on --fixed-fps 60 without input: %.1f kB" % (os.path.getsize(os.path.join(work, "minute.rec"))
                                                                  / 1000))

        def frame_time(record):
            extra = ["--record", "bench.rec"] if record else []
            short = timed(fixed + ["--frames", str(SHORT)] + extra + ["load", "./demo.so"], work)
            long = timed(fixed + ["--frames", str(LONG)] + extra + ["load", "./demo.so"], work)
            return (long - short) / (LONG - SHORT)

        plain, recorded = [], []
        for pair in range(options.pairs):
            if pair % 2 == 0:
                plain.append(frame_time(False))
                recorded.append(frame_time(True))
            else:
                recorded.append(frame_time(True))
                plain.append(frame_time(False))
        ratios = sorted(r / p for r, p in zip(recorded, plain))
        print("a frame, not recording: %.1f µs; recording: %.1f µs; ratio %.3f (lowest %.3f, highest %.3f; %d pairs)"
              % (statistics.median(plain) * 1e6, statistics.median(recorded) * 1e6, statistics.median(ratios),
                 ratios[0], ratios[-1], len(ratios)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
