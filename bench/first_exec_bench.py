#!/usr/bin/env python3
"""The first `exec` of a script in a fresh process, as a user meets it, where
bench_console measures it warm (the same process, the same memory used again).

Each run is a new `orven --headless --frames 1 load first_exec.so`, no sound
device, whose module's start reads the script of 1,000,000 `set` lines with a
bare getline loop and then executes it (bench/first_exec_module.cpp): the
exec's time includes the page faults of every fresh page its lines' history
and console entries take. Beside each such run, the same run over an empty
script; from outside, per pair: the wall time the exec adds to the whole
process, and the most resident memory it adds, a line.

  bench/first_exec_bench.py [--build build-bench] [--runs 15] [--json FILE] [--orven BINARY]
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

LINES = 1000000


def run(build, directory, script, orven=None):
    """(getline ms, exec ms, whole process ms, maximum resident KiB)."""
    result = os.path.join(directory, "result")
    if os.path.exists(result):
        os.remove(result)
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER", "LD_PRELOAD"):
        env.pop(name, None)
    env.update(ORVEN_BENCH_SCRIPT=script, ORVEN_BENCH_RESULT=result)
    started = time.monotonic_ns()
    process = subprocess.Popen([orven or os.path.join(build, "orven"), "--headless", "--frames", "1", "load",
                                os.path.join(build, "bench", "first_exec.so")], cwd=directory, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    whole = (time.monotonic_ns() - started) / 1e6
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError("orven ended with %d" % process.returncode)
    with open(result) as out:
        getline_ms, exec_ms, lines = out.read().split()
    return float(getline_ms), float(exec_ms), whole, usage.ru_maxrss, int(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build-bench", help="the release build tree")
    parser.add_argument("--runs", type=int, default=15, help="pairs counted")
    parser.add_argument("--json", metavar="FILE", help="also write the figures to FILE, for scripts/bench")
    parser.add_argument("--orven", metavar="BINARY", help="another orven than the build tree's, to compare")
    args = parser.parse_args()
    orven = os.path.abspath(args.orven) if args.orven else None
    build = os.path.abspath(args.build)
    directory = tempfile.mkdtemp(prefix="orven-first-exec-")
    try:
        with open(os.path.join(directory, "set.orven"), "w") as script:
            script.writelines("set value %d\n" % i for i in range(LINES))
        open(os.path.join(directory, "empty.orven"), "w").close()
        open(os.path.join(directory, "autoexec.orven"), "w").close()
        # One of each first, not counted: the script in the page cache.
        run(build, directory, "set.orven", orven)
        run(build, directory, "empty.orven", orven)
        full, empty = [], []
        for pair in range(args.runs):
            if pair % 2 == 0:
                full.append(run(build, directory, "set.orven", orven))
                empty.append(run(build, directory, "empty.orven", orven))
            else:
                empty.append(run(build, directory, "empty.orven", orven))
                full.append(run(build, directory, "set.orven", orven))
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    if any(f[4] != LINES for f in full):
        sys.exit("the module did not read %d lines" % LINES)
    exec_ratios = [f[1] / f[0] for f in full]
    added = [f[2] - e[2] for f, e in zip(full, empty)]
    added_ratios = [a / f[0] for a, f in zip(added, full)]
    bytes_a_line = [(f[3] - e[3]) * 1024 / LINES for f, e in zip(full, empty)]
    figures = {
        "getline_ms": statistics.median(f[0] for f in full),
        "exec_ms": statistics.median(f[1] for f in full),
        "exec_ratio": statistics.median(exec_ratios), "exec_ratio_min": min(exec_ratios),
        "exec_ratio_max": max(exec_ratios),
        "added_ms": statistics.median(added), "added_ratio": statistics.median(added_ratios),
        "added_ratio_min": min(added_ratios), "added_ratio_max": max(added_ratios),
        "resident_bytes_a_line": statistics.median(bytes_a_line), "runs": args.runs,
    }
    print("first exec of %d set lines: %.1f ms, getline %.1f ms: %.2fx (%.2f-%.2f)" % (
        LINES, figures["exec_ms"], figures["getline_ms"], figures["exec_ratio"], figures["exec_ratio_min"],
        figures["exec_ratio_max"]))
    print("from outside: the exec adds %.1f ms to the whole process, %.2fx the getline loop (%.2f-%.2f); "
          "%.1f B a line resident" % (figures["added_ms"], figures["added_ratio"], figures["added_ratio_min"],
                                      figures["added_ratio_max"], figures["resident_bytes_a_line"]))
    if args.json:
        with open(args.json, "w") as out:
            json.dump(figures, out, indent=1)


if __name__ == "__main__":
    main()
