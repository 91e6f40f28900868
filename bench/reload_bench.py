#!/usr/bin/env python3
"""The live loop's latency: from a build's last write of the module (a new
file renamed over the loaded one) to the first frame that the new code draws,
taken by its frame entry (bench/reload_module.cpp), both on CLOCK_MONOTONIC.

One `orven --headless --watch load ./game.so` takes every rebuild by itself;
then, with the watch off, each rename is followed by `orven --send reload`,
whose own start counts. The module's start does nothing, so what is measured
is ORVEN's: the watch's quiet spell, the file check, the unload, the private
copy, the load and the next frame.

  bench/reload_bench.py [--build build-bench] [--rounds 20]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def first_frame(result, version, deadline=30):
    """The monotonic nanoseconds of the first frame of `version`."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        try:
            with open(result) as f:
                seen, at = f.read().split()
            if int(seen) == version:
                return int(at)
        except (OSError, ValueError):
            pass
        time.sleep(0.001)
    raise RuntimeError("no frame of version %d" % version)


def measure(build, directory, watch, rounds):
    orven = os.path.join(build, "orven")
    result = os.path.join(directory, "result")
    game = os.path.join(directory, "game.so")
    modules = [os.path.join(build, "bench", "reload_v%d.so" % v) for v in (1, 2)]
    shutil.copy(modules[0], game)
    env = dict(os.environ, ORVEN_BENCH_RESULT=result, XDG_RUNTIME_DIR=directory)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "LD_PRELOAD"):
        env.pop(name, None)
    env["SDL_AUDIODRIVER"] = "dummy"
    args = [orven, "--headless"] + (["--watch"] if watch else []) + ["load", "./game.so"]
    process = subprocess.Popen(args, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    latencies = []
    try:
        first_frame(result, 1)
        for n in range(rounds):
            version = 2 if n % 2 == 0 else 1
            shutil.copy(modules[version - 1], game + ".new")
            os.rename(game + ".new", game)
            written = time.monotonic_ns()
            if not watch:
                subprocess.run([orven, "--send", "reload"], cwd=directory, env=env, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            latencies.append((first_frame(result, version) - written) / 1e6)
    finally:
        process.terminate()
        process.wait()
    return latencies


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build-bench", help="the release build tree")
    parser.add_argument("--rounds", type=int, default=20, help="rebuilds measured")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for name, watch in (("watch", True), ("--send reload", False)):
        with tempfile.TemporaryDirectory(prefix="orven-reload-") as directory:
            os.chmod(directory, 0o700)
            ms = measure(build, directory, watch, args.rounds)
        print("%-14s last write to the new code's first frame: median %.1f ms, min %.1f, max %.1f (%d rebuilds)"
              % (name, statistics.median(ms), min(ms), max(ms), len(ms)))


if __name__ == "__main__":
    main()
