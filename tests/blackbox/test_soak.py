"""Soak: ORVEN in a window under Xvfb for ORVEN_SOAK_SECONDS (30 by default)
with the module "soaker" (tests/modules/soaker.cpp), which prints, registers and
removes commands and variables, draws text and plays sounds as it runs, while
the test types at the console with xdotool: a script of loads and unloads of the
module, the module's commands, `set` and `dumpvariables`, history and scroll
keys, `dumpconsole` and `cls`, one round every few seconds.

Its resident memory, read from /proc five times a second, and the heap in use, as the
C library's allocator counts it (read by the module in each round; not under a
sanitizer, whose allocator takes its place), must stay flat: resident memory
alone misses a leak for as long as the allocator has memory freed earlier to
hand out again, and the C library's keeps megabytes freed during start-up. The console
buffer is emptied by `cls` every round, so only the command history grows for
good, by the lines executed. For each, the median of the last quarter of the
run less that of the second quarter (the first is warming up), less a bound of
what the lines executed in between take in the history, must stay under a
bound that a leak of 1 KB per load and unload, or per frame, exceeds several
times over. The run must end cleanly, with every load and unload and the whole
shutdown trace in orven.log.

The long form, ten minutes with the figures printed:
    ORVEN_SOAK_SECONDS=600 scripts/test -R blackbox.soak -V
"""

import math
import os
import shutil
import threading
import time
import unittest

import harness
import measure
from harness import Orven, XvfbTest, wait_until
SECONDS = float(os.environ.get("ORVEN_SOAK_SECONDS", "30"))
# A round of typing starts at most this often.
ROUND_SECONDS = 2.0
# Resident memory is read this often: it swings by a hundred KB and more within
# a round (the renderer's buffers come and go), so a quarter's median needs
# many readings to stand still.
SAMPLE_SECONDS = 0.2
# Loads and unloads of the module in each round's script.
CYCLES = 50

SONG = 440  # Hz
SOUND = 1000

# The command history holds a string object (32 bytes) for each line, in one
# array that doubles when it is full; an array given up may stay resident
# while the next fills, so the history can grow by twice the final array less
# what was there before, and by the heap block of each text too long to be
# kept in its object (15 characters, with room for a sanitizer's redzone).
STRING_OBJECT = 32
INLINE_TEXT = 15


def history_growth(before, added):
    """At most what the history takes on for the lines `added` to `before`."""
    capacity = 1
    while capacity < len(before) + len(added):
        capacity *= 2
    heap = sum(32 + 16 * math.ceil((len(line) + 1) / 16) for line in added if len(line) > INLINE_TEXT)
    return STRING_OBJECT * (2 * capacity - len(before)) + heap


# Growth from the second quarter to the last beyond what the history explains,
# at most: of resident memory, which moves by pages and by up to 100 KB from one
# second to the next as the allocators and drivers go, and of the heap in use.
RESIDENT_BOUND = 192 * 1024
HEAP_BOUND = 96 * 1024


def resident(pid):
    """(VmRSS, RssAnon) of the process in bytes, or None once it has gone."""
    values = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "RssAnon"):
                    values[key] = int(rest.split()[0]) * 1024
    except (FileNotFoundError, ProcessLookupError):
        return None
    if len(values) < 2:
        return None
    return values["VmRSS"], values["RssAnon"]


class Sampler(threading.Thread):
    """Reads the process's resident memory every SAMPLE_SECONDS until told to stop."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.samples = []  # (seconds, VmRSS, RssAnon)
        self.done = threading.Event()
        self.began = time.monotonic()

    def run(self):
        while not self.done.is_set():
            value = resident(self.pid)
            if value is None:
                return
            self.samples.append((time.monotonic() - self.began,) + value)
            self.done.wait(SAMPLE_SECONDS)

    def finish(self):
        self.done.set()
        self.join()
        return self.samples


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def slope(points):
    """Least-squares slope of (x, y) points."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx


class Soak(XvfbTest):
    def setUp(self):
        super().setUp()
        source = self.module_path("soaker")
        shutil.copy(source, os.path.join(self.dir, "soaker.so"))
        self.run = None
        self.executed = []  # every line that went into the history
        self.typed = 0
        self.keys = 0
        self.loads = 0
        self.unloads = 0
        self.heard_from = 0
        self.heap = []  # (seconds, bytes), from the module's soak_heap

    def tearDown(self):
        if self.run is not None and self.run.process.poll() is None:
            self.run.kill()
        super().tearDown()

    # Typing.

    def key(self, *names):
        self.alive()
        self.x.run("xdotool", "key", "--delay", "10", *names)
        self.keys += len(names)

    def type_line(self, text):
        self.alive()
        self.x.run("xdotool", "type", "--delay", "10", text)
        self.x.run("xdotool", "key", "Return")
        self.typed += 1
        self.keys += len(text) + 1
        self.executed.append(text)

    def alive(self):
        if self.run.process.poll() is not None:
            self.run.wait()
            self.fail("orven ended (status %s):\n%s\nlog:\n%s" % (
                self.run.process.returncode, self.run.stderr[-3000:], self.run.log_text()[-3000:]))

    def until(self, condition, what):
        def check():
            self.alive()
            return condition()
        return wait_until(check, what)

    # Reading.

    def cycles_logged(self):
        """The loads and unloads of the module in the log."""
        lines = self.run.log_lines()
        return (lines.count("soaker.so loaded"),
                sum(1 for l in lines if l.startswith("Released ") and l.endswith("/soaker.so")))

    def wait_cycles(self):
        """Waits until the log has every load and unload asked for so far."""
        self.until(lambda: self.cycles_logged() >= (self.loads, self.unloads),
                   "%d loads and %d unloads in the log" % (self.loads, self.unloads))

    def wait_dump(self, name, expected, prefix):
        """Waits for a dump that holds every expected line and one that starts
        with `prefix`; returns its lines."""
        path = self.run.path(name)

        def complete():
            if not os.path.exists(path):
                return None
            lines = harness.read_lines(path)
            counted = all(lines.count(line) >= expected.count(line) for line in expected)
            return lines if counted and any(line.startswith(prefix) for line in lines) else None
        try:
            lines = self.until(complete, "%s with %s" % (name, expected))
        except AssertionError as e:
            found = harness.read_lines(path) if os.path.exists(path) else "no such file"
            raise AssertionError("%s; the dump:\n%s\nlog:\n%s" % (e, found, self.run.log_text()[-2000:]))
        os.remove(path)
        return lines

    def wait_heard(self):
        """Waits until the song and the module's sound are both heard in the
        output written since the last time they were."""
        start = self.heard_from
        found = set()

        def heard():
            end = measure.frames_written(self.capture)
            samples = measure.read_left(self.capture, start)
            w = measure.Windows(samples, [f for f in (SONG, SOUND) if f not in found])
            for i in range(len(w)):
                found.update(f for f in w.rows[i][1] if w.present(i, f))
            return end if found == {SONG, SOUND} else None
        self.heard_from = self.until(heard, "the song and the sound in the output")

    # The run.

    def start(self):
        measure.write_wav(os.path.join(self.dir, "soak_song.wav"), SONG, 0.5)
        measure.write_wav(os.path.join(self.dir, "soak.wav"), SOUND, 0.1)
        # Lines short enough to be kept inside their string objects.
        self.cycle = ["unload"] + ["load soaker.so", "unload"] * CYCLES + ["load soaker.so"]
        self.write("cycle.orven", "\n".join(self.cycle) + "\n")
        self.write("config.orven", "screen_full 0\n")
        self.write("autoexec.orven", "load soaker.so\n")
        self.executed.append("load soaker.so")
        self.loads = 1
        self.capture = os.path.join(self.dir, "output.raw")
        env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": self.capture,
               # Under AddressSanitizer, memory freed is reused at once: held back
               # to catch late uses (up to 256 MB), it would grow for minutes.
               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"}
        self.run = Orven(self.dir, env=env, display=self.x.display).start()
        self.x.answer_box("ORVEN Disclaimer", "Return")
        self.run.wait_log("Creating Tics counter")
        window = self.x.wait_window("ORVEN v0.0028")
        self.x.run("xdotool", "windowfocus", "--sync", window)
        self.wait_cycles()

    def round(self, n):
        self.type_line("exec cycle.orven")
        self.executed += self.cycle
        self.loads += CYCLES + 1
        self.unloads += CYCLES + 1
        self.wait_cycles()

        for line in ["set soak_int %d" % n, "set soak_float %d.5" % n, 'set soak_string "round %d"' % n,
                     "set soak_bool 1", "set soak_short -%d" % n, "dumpvariables", "soak_sound", "soak_print 3",
                     "soak_churn 20"]:
            self.type_line(line)
        # Up three times and Down once recall "soak_print 3", which Enter runs
        # again; Up, then Down twice, leave an empty line.
        self.key("Up", "Up", "Up", "Down", "Return")
        self.executed.append("soak_print 3")
        self.key("Up", "Down", "Down", "Prior", "Prior", "Prior", "Next", "Next", "Next")
        name = "round_%d.txt" % n
        self.type_line("soak_heap")
        self.type_line("dumpconsole " + name)
        dump = self.wait_dump(name, ["soak line 3", "soak line 3", "int - soak_int: %d" % n,
                                     "String - soak_string: round %d" % n, "short - soak_short: -%d" % n,
                                     "bool - soak_bool: true", "float - soak_float: %6.3f" % (n + 0.5)],
                              "soak heap ")
        heap = [int(line.split()[2]) for line in dump if line.startswith("soak heap ")]
        self.heap.append((time.monotonic() - self.began, heap[-1]))
        self.assertEqual(dump.count("soak line 1"), 2, "the line recalled from the history ran once")
        self.wait_heard()
        self.type_line("cls")

    def test_memory_stays_flat_and_the_run_ends_cleanly(self):
        self.start()
        sampler = Sampler(self.run.process.pid)
        self.began = sampler.began
        sampler.start()
        checkpoints = [(0.0, 0)]  # (seconds, lines executed)
        rounds = 0
        while True:
            began = time.monotonic()
            if began - self.began >= SECONDS:
                break
            rounds += 1
            self.round(rounds)
            checkpoints.append((time.monotonic() - self.began, len(self.executed)))
            # Pacing only: the next round waits for nothing but its turn.
            time.sleep(max(0.0, began + ROUND_SECONDS - time.monotonic()))
        # Shutdown frees what the run holds: it is not sampled.
        samples = sampler.finish()
        self.type_line("quit")
        self.unloads += 1  # at shutdown
        self.assertEqual(self.run.wait(), 0, self.run.stderr[-4000:])
        self.check_log()
        self.check_memory(samples, checkpoints, rounds)

    def check_log(self):
        lines = self.run.log_lines()
        self.assertEqual(self.cycles_logged(), (self.loads, self.unloads))
        self.assertFalse([l for l in lines if l.endswith(" failed to load!") or l.startswith("loadAudio")])
        # The shutdown trace as a run that quits at once writes it, after the
        # module's release.
        reference = self.reference_shutdown()
        tail = lines[lines.index("Cleanup()"):]
        self.assertEqual(tail[:1] + tail[2:], reference)
        self.assertRegex(tail[1], "^Released .*/soaker.so$")
        self.assertEqual(tail[-1], "closing orven.log")

    def reference_shutdown(self):
        directory = os.path.join(self.dir, "reference")
        os.mkdir(directory)
        with open(os.path.join(directory, "autoexec.orven"), "w") as f:
            f.write("exit\n")
        run = harness.run_orven(directory, env={"SDL_AUDIODRIVER": "disk",
                                                "SDL_DISKAUDIOFILE": os.path.join(directory, "output.raw")})
        self.assertEqual(run.returncode, 0)
        lines = run.log_lines()
        return lines[lines.index("Cleanup()"):]

    def check_memory(self, samples, checkpoints, rounds):
        stops = [line.split() for line in harness.read_lines(self.run.path("soaker.trace"))]
        self.assertEqual(len(stops), self.unloads)
        frames = sum(int(s[1]) for s in stops)
        ticks = sum(int(s[2]) for s in stops)
        duration = samples[-1][0]
        # The lines executed by the start of the second quarter, and since.
        before = max(n for at, n in checkpoints if at <= duration / 4)
        history = history_growth(self.executed[:before], self.executed[before:])
        span = duration / 2  # between the middles of the two quarters
        print("\nsoak of %.0f s: %d rounds, %d lines typed (%d keys), %d loads, %d unloads, "
              "%d frames and %d ticks with the module loaded" % (
                  duration, rounds, self.typed, self.keys, self.loads, self.unloads, frames, ticks))
        print("resident: %.1f MB at the start, %.1f MB at the end (anonymous %.1f -> %.1f MB); "
              "second half %.0f B/s" % (samples[0][1] / 2**20, samples[-1][1] / 2**20,
                                        samples[0][2] / 2**20, samples[-1][2] / 2**20,
                                        slope([(t, rss) for t, rss, _ in samples if t >= duration / 2])))
        print("the history may take %.1f KB from the second quarter to the last; a leak of 1 KB per load "
              "would be %.0f KB, of 1 KB per frame %.0f KB (bounds: resident %.0f KB, heap %.0f KB)" % (
                  history / 1024, self.loads * span / duration, frames * span / duration,
                  RESIDENT_BOUND / 1024, HEAP_BOUND / 1024))
        samples_file = os.environ.get("ORVEN_SOAK_SAMPLES")
        if samples_file:
            with open(samples_file, "w") as f:
                f.writelines("%.1f %d %d\n" % s for s in samples)

        resident = self.growth("resident", [(t, rss) for t, rss, _ in samples], duration, 5)
        self.assertLess(resident - history, RESIDENT_BOUND, "resident memory grows")
        # Under a sanitizer the C library's allocator is not the one in use.
        if any(bytes for _, bytes in self.heap):
            heap = self.growth("heap in use", self.heap, duration, 2)
            self.assertLess(heap - history, HEAP_BOUND, "the heap in use grows")

    def growth(self, what, series, duration, least):
        """The median of the last quarter of (seconds, bytes) less that of the
        second quarter."""
        second = [v for t, v in series if duration / 4 <= t < duration / 2]
        last = [v for t, v in series if t >= 3 * duration / 4]
        self.assertGreaterEqual(min(len(second), len(last)), least, "too few readings of " + what)
        growth = median(last) - median(second)
        print("%s, second quarter to last: %+.1f KB" % (what, growth / 1024))
        return growth

if __name__ == "__main__":
    unittest.main()
