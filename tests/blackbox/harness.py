"""Runs the real orven binary the way a user does, and reads what it leaves.

Every wait here waits for a condition (a file, a window, a log line, the
process's exit, another program's end) and gives up only after a generous
deadline, so the tests hold on a slow, loaded machine and never depend on a
fixed delay. Each deadline is well within the test file's own time limit: a
wait that gives up fails the case that waited, by name, with what it waited
for, and ends every orven still running, showing the end of its log.
"""

import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

ORVEN = os.environ.get("ORVEN_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "orven")
# Where test modules built by the tests' CMake land.
MODULE_DIR = os.environ.get("ORVEN_TEST_MODULES", "")

# The time limit of the whole test file (its CTest TIMEOUT, which
# tests/CMakeLists.txt passes on). No one wait takes more than a fifth of it.
FILE_TIMEOUT = float(os.environ.get("ORVEN_TEST_FILE_TIMEOUT", "600"))
LONGEST_WAIT = FILE_TIMEOUT / 5
DEADLINE = min(float(os.environ.get("ORVEN_TEST_DEADLINE", "60")), LONGEST_WAIT)

# The project's sources: a leak whose stack passes through them is ORVEN's own.
SOURCE_ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))

STAMP = r"\d\d-\d\d-\d{4} \d\d:\d\d:\d\d"

# A run's log from Cleanup on, with no module loaded: what `quit` leaves.
SHUTDOWN_TRACE = [
    "Cleanup()",
    "destroyDirectMusic()",
    "destroyDirectMusic: segment->Release()",
    "destroyDirectMusic: path->Release()",
    "destroyDirectMusic: performance->Release()",
    "destroyDirectMusic: loader->Release()",
    "destroyDirectInput()",
    "inputAquire: Unacquiring input",
    "destroyDirectInput: keyboard->Release()",
    "destroyDirectInput: mouse->Release()",
    "destroyDirectInput: direct_input->Release()",
    "destoryFont()",
    "destroyDirect3D()",
    "destroyDirect3D(): sprite->Release()",
    "destroyDirect3D(): device->Release()",
    "destroyDirect3D(): direct3d->Release()",
    "CoUninitialize()",
    "closing orven.log",
]


# The runs of orven started and not yet ended (Orven.start, Orven.reap).
running = []


def bounded(deadline):
    return min(DEADLINE if deadline is None else deadline, LONGEST_WAIT)


def timed_out(what, seconds):
    """The failure of a wait that gave up: every orven still running is killed,
    and the AssertionError to raise names what was awaited and shows the end
    of each such run's log and output. Its first line is written at once as
    well, beside the name of the case running."""
    message = "timed out after %g s waiting for %s" % (seconds, what)
    sys.stderr.write("\n" + message + "\n")
    sys.stderr.flush()
    return AssertionError("\n".join([message] + [run.end_and_report() for run in list(running)]))


def wait_until(condition, what, deadline=DEADLINE, interval=0.02):
    """Polls condition() until it returns something true; fails after deadline."""
    deadline = bounded(deadline)
    end = time.monotonic() + deadline
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > end:
            raise timed_out(what, deadline)
        time.sleep(interval)


def command(args, what=None, deadline=None, **kw):
    """Runs a program to its end with its output captured as text, as
    subprocess.run does with those arguments; one that is still running after
    the deadline is killed and fails the case."""
    deadline = bounded(deadline)
    try:
        return subprocess.run(list(args), capture_output=True, text=True, timeout=deadline, **kw)
    except subprocess.TimeoutExpired:
        raise timed_out(what or "%s to finish" % " ".join(args), deadline) from None


def descendants(pid):
    """The processes that `pid` started, and theirs, as /proc tells them."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                children = [int(child) for child in f.read().split()]
        except OSError:
            continue
        for child in children:
            found += [child] + descendants(child)
    return found


class Xvfb:
    """A private X server for one test class, started with -noreset so it does
    not reset when its last client leaves."""

    def __init__(self, width=1024, height=768):
        self.size = "%dx%dx24" % (width, height)
        self.process = None
        self.display = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-noreset", "-nolisten", "tcp",
             "-screen", "0", self.size],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            ready, _, _ = select.select([pipe], [], [], DEADLINE)
            number = pipe.readline().strip() if ready else ""
        if not number:
            self.__exit__()
            raise RuntimeError("Xvfb did not start" if ready else "timed out waiting for Xvfb to start")
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(DEADLINE)

    def env(self):
        return {"DISPLAY": self.display}

    def run(self, *args, check=True):
        return command(args, env=dict(os.environ, DISPLAY=self.display), check=check)

    def windows(self):
        """(id, name) of every window on the screen."""
        out = self.run("xwininfo", "-root", "-tree", check=False).stdout
        found = []
        for line in out.splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) (?:"(.*?)"|\(has no name\))', line)
            if m:
                found.append((m.group(1), m.group(2) or ""))
        return found

    def find_window(self, name):
        for wid, wname in self.windows():
            if wname == name:
                return wid
        return None

    def wait_window(self, name, deadline=DEADLINE):
        return wait_until(lambda: self.find_window(name), "window " + repr(name), deadline)

    def image(self):
        """The screen's pixels now: (width, height, pixel), pixel(x, y) being
        (red, green, blue)."""
        from Xlib import X, display
        d = display.Display(self.display)
        try:
            root = d.screen().root
            geometry = root.get_geometry()
            w, h = geometry.width, geometry.height
            data = root.get_image(0, 0, w, h, X.ZPixmap, 0xFFFFFFFF).data
        finally:
            d.close()
        return w, h, lambda x, y: tuple(data[(y * w + x) * 4 + 2 - c] for c in range(3))

    def answer_box(self, caption, key):
        """Answers the message box with that caption: Return is OK, Escape Cancel."""
        box = self.wait_window(caption)
        # The box may not take keys until it is mapped and focused; retry until it
        # has gone.
        def answered():
            try:
                subprocess.run(["xdotool", "windowfocus", "--sync", box, "key", key],
                               env=dict(os.environ, DISPLAY=self.display), capture_output=True, timeout=5)
            except subprocess.TimeoutExpired:
                pass  # not focused yet
            return self.find_window(caption) is None or None
        wait_until(answered, "message box %r to close" % caption, interval=0.2)


class Orven:
    """One run of orven in a scratch directory of its own."""

    def __init__(self, directory, args=(), env=None, display=None, binary=None, preexec=None):
        """`preexec` is called in the child before orven starts (to set a
        resource limit, for example)."""
        self.binary = binary or ORVEN
        self.preexec = preexec
        self.directory = directory
        self.args = list(args)
        self.env = dict(os.environ)
        self.env.pop("DISPLAY", None)
        self.env.setdefault("SDL_AUDIODRIVER", "dummy")
        if display is not None:
            self.env["DISPLAY"] = display
        if env:
            self.env.update(env)
        # Under the sanitizers, reports go to files the run reads back: the GL
        # and EGL drivers that SDL unloads at shutdown leave one-time allocations
        # whose stacks end in unloaded code, so only leaks that pass through
        # ORVEN's own code fail a test (see sanitizer_failures).
        self.reports = tempfile.mkdtemp(prefix="orven-sanitizer-")
        options = self.env.get("LSAN_OPTIONS", "")
        self.env["LSAN_OPTIONS"] = (options + ":" if options else "") + "exitcode=0"
        options = self.env.get("ASAN_OPTIONS", "")
        self.env["ASAN_OPTIONS"] = (options + ":" if options else "") + "log_path=" + \
            os.path.join(self.reports, "report")
        self.process = None
        self.stdout = ""
        self.stderr = ""

    def start(self):
        self.process = subprocess.Popen(
            [self.binary] + self.args, cwd=self.directory, env=self.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, errors="replace", preexec_fn=self.preexec)
        self.reaped = False
        running.append(self)
        return self

    def reap(self, deadline):
        """Waits for the process's end and takes its output; false if it has not
        ended by the deadline."""
        if self.reaped:
            return True
        try:
            out, err = self.process.communicate(timeout=deadline)
        except subprocess.TimeoutExpired:
            return False
        self.stdout += out
        self.stderr += err
        self.reaped = True
        running.remove(self)
        return True

    def end(self):
        """Kills the run, and whatever it started, unless it has ended; then
        takes its output. A program it started that keeps the output open is
        not waited for."""
        if self.reaped:
            return
        if self.process.poll() is None:
            for pid in descendants(self.process.pid) + [self.process.pid]:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        if not self.reap(10):
            self.process.stdout.close()
            self.process.stderr.close()
            self.process.wait(10)
            self.reaped = True
            running.remove(self)

    def end_and_report(self):
        """Ends the run; returns the end of its log and of its stderr."""
        was_running = self.process.poll() is None
        self.end()
        log = self.log_text().split("\n")
        return "orven in %s %s; the end of its log:\n%s\nthe end of its stderr:\n%s" % (
            self.directory, "killed" if was_running else "had ended (status %s)" % self.process.returncode,
            "\n".join(log[-40:]), self.stderr[-3000:])

    def wait(self, deadline=DEADLINE):
        """Waits for the run's end; returns its exit status. Fails when it has
        not ended by the deadline, and when a sanitizer reports a fault."""
        if self.reaped:
            return self.process.returncode
        deadline = bounded(deadline)
        if not self.reap(deadline):
            raise timed_out("orven to exit", deadline)
        reports = self.sanitizer_reports()
        self.stderr += "".join(reports)
        failures = [r for r in reports if sanitizer_failure(r)]
        if failures:
            raise AssertionError("sanitizer report:\n" + "".join(failures))
        return self.process.returncode

    def sanitizer_reports(self):
        texts = []
        for name in sorted(os.listdir(self.reports)):
            with open(os.path.join(self.reports, name), errors="replace") as f:
                texts.append(f.read())
        shutil.rmtree(self.reports, ignore_errors=True)
        return texts

    def stop(self, deadline=DEADLINE):
        """Ends a run the way the system asks a program to (SIGTERM, which ORVEN
        treats as the quit message) unless it has ended already; returns its exit
        code."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.wait(deadline)

    def kill(self):
        if self.process:
            self.end()

    # `with Orven(...).start() as run:` kills a run still going when the block
    # ends, whether it ended by a failure or not.
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()

    def path(self, name):
        return os.path.join(self.directory, name)

    def log_text(self):
        # Anything but a file there (a FIFO) would hold the reader.
        if not os.path.isfile(self.path("orven.log")):
            return ""
        try:
            with open(self.path("orven.log"), "rb") as f:
                return f.read().decode("latin-1")
        except FileNotFoundError:
            return ""

    def log_lines(self):
        """The log's lines without their time stamps, header and creation line
        included as they stand."""
        lines = []
        for line in self.log_text().split("\n")[:-1]:
            m = re.match(STAMP + " - (.*)$", line)
            lines.append(m.group(1) if m else line)
        return lines

    def wait_log(self, text, deadline=DEADLINE):
        return wait_until(lambda: text in self.log_lines(), "log line " + repr(text), deadline)

    def wait_file(self, name, deadline=DEADLINE):
        """Waits until orven has written the file and closed it: a file that
        exists may still be being written."""
        path = os.path.realpath(self.path(name))

        def written():
            return os.path.exists(path) and not self.has_open(path)
        return wait_until(written, "file " + name, deadline)

    def has_open(self, path):
        """Whether the running orven holds `path` open."""
        if self.process is None or self.process.poll() is not None:
            return False
        fds = "/proc/%d/fd" % self.process.pid
        try:
            names = os.listdir(fds)
        except OSError:
            return False
        for fd in names:
            try:
                if os.readlink(os.path.join(fds, fd)) == path:
                    return True
            except OSError:
                pass
        return False


def sanitizer_failure(report):
    """Whether a sanitizer report names a fault of ORVEN's: any error other than
    a leak, or a leak one of whose stack frames lies in the project's sources."""
    if "ERROR: LeakSanitizer" not in report:
        return bool(report.strip())
    for block in report.split("\n\n"):
        if "leak of" in block and SOURCE_ROOT + "/" in block:
            return True
    return False


def run_orven(directory, args=(), env=None, display=None, deadline=DEADLINE, binary=None, preexec=None):
    """Runs orven (or `binary`, an installed one) to its end; returns the finished run."""
    run = Orven(directory, args, env, display, binary, preexec).start()
    run.returncode = run.wait(deadline)
    return run


def preload(shim):
    """LD_PRELOAD for orven with the shim: a sanitized orven's runtime comes
    first, as AddressSanitizer insists on being the first library loaded."""
    libraries = []
    out = command(["ldd", ORVEN]).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[0].startswith("libasan.") and fields[1] == "=>":
            libraries.append(fields[2])
    return " ".join(libraries + [shim])


def is_subsequence(expected, lines):
    """Whether `expected` appears in `lines` in order, other lines between."""
    it = iter(lines)
    return all(any(line == want for line in it) for want in expected)


class Bitmap:
    """A BMP file as written by `screenshot`: uncompressed, 24 or 32 bits a
    pixel, bottom-up or top-down rows."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] != b"BM":
            raise AssertionError(path + " is not a BMP file")
        offset, = struct.unpack_from("<I", data, 10)
        self.width, height, _, self.bits = struct.unpack_from("<iiHH", data, 18)
        self.height = abs(height)
        self.bottom_up = height > 0
        self.stride = (self.width * self.bits // 8 + 3) & ~3
        self.data = data[offset:]

    def pixel(self, x, y):
        """(red, green, blue) of pixel (x, y), y counted from the top."""
        row = self.height - 1 - y if self.bottom_up else y
        at = row * self.stride + x * self.bits // 8
        blue, green, red = self.data[at:at + 3]
        return (red, green, blue)

    def png(self, path):
        """Writes the picture as PNG, for a person to look at."""
        raw = b"".join(b"\0" + bytes(c for x in range(self.width) for c in self.pixel(x, y))
                       for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" +
                    chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_lines(path):
    with open(path, "rb") as f:
        data = f.read().decode("latin-1")
    lines = data.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


class ScratchTest(unittest.TestCase):
    """A test with a fresh directory of its own, removed when it passes."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orven-test-")
        self.dir_real = os.path.realpath(self.dir)

    def tearDown(self):
        # A run that a failure left going ends with its case.
        for run in list(running):
            run.end()
        outcome = getattr(self, "_outcome", None)
        failed = outcome is not None and not getattr(outcome, "success", True)
        if not failed:
            shutil.rmtree(self.dir, ignore_errors=True)
        else:
            print("scratch directory kept:", self.dir)

    def write(self, name, text, mode="w"):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, mode) as f:
            f.write(text)
        return path

    def run_orven(self, *args, **kw):
        return run_orven(self.dir, args, **kw)

    def dump(self, run, name="dump.txt"):
        return read_lines(run.path(name))

    def module_path(self, name):
        """The path of the test module `name`.so, built in ORVEN_TEST_MODULES;
        the test fails when it is not there."""
        path = os.path.join(MODULE_DIR, name + ".so")
        if not MODULE_DIR or not os.path.exists(path):
            self.fail("test modules not found: set ORVEN_TEST_MODULES to the build's tests/modules")
        return path


class XvfbTest(ScratchTest):
    """A scratch test whose class shares one X server, `self.x`, with no window
    manager, its screen `screen` (width, height) pixels."""

    screen = (1024, 768)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.x = Xvfb(*cls.screen).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.x.__exit__(None, None, None)
        super().tearDownClass()
