"""The console as a person uses it, under Xvfb: keys typed with xdotool into
the real window, read back from `dumpconsole`, the game module's trace and
screenshots of what the console shows.

Screenshots and dumps are made by the test module "shooter" (built by
tests/modules): it has no keyboard hook, so the console keeps the keyboard and
the line being typed is left alone; its mouse hook takes a screenshot on the
left button and dumps the console on the right one. Before each click the test
waits for the module's tick count to move on, so the frame the screenshot
shows was drawn after every key typed before it was read. "scene" and
"scene_mouse" draw coloured stripes through the host camera and keep the
keyboard; "scene_mouse" takes the mouse as well. The completion tests load the recording
module without its keyboard hook, for commands and variables of a module's own.
"""

import os
import re
import shutil
import string
import subprocess
import unittest

from harness import DEADLINE, MODULE_DIR, Orven, XvfbTest, read_lines, wait_until
import screen

SHOT_SIZE = 54 + 640 * 480 * 3

# Every printable character but the blank, in lines the console shows at start:
# the glyphs the screenshots are read with.
REFERENCE = [string.ascii_uppercase, string.ascii_lowercase, string.digits + string.punctuation]


def module_file(name):
    return os.path.join(MODULE_DIR, name + ".so")


class ConsoleTest(XvfbTest):
    def setUp(self):
        super().setUp()
        self.module_path("shooter")
        self.run = None
        self.shots = 0
        self.dumps = 0
        self.module_dumps = 0
        self.glyphs = None

    def tearDown(self):
        if self.run is not None and self.run.process.poll() is None:
            self.run.stop()
        super().tearDown()

    # Running ORVEN.

    def start(self, module=None, lines=()):
        """Starts ORVEN in a window of its own with an autoexec.orven that loads
        the module (a copy in the scratch directory) and runs the lines; returns
        once frames are being drawn."""
        script = []
        if module is not None:
            target = os.path.join(self.dir, module + ".so")
            shutil.copy(module_file(module), target)
            script.append("load " + os.path.realpath(target))
        self.write("config.orven", "screen_full 0\n")
        self.write("autoexec.orven", "\n".join(script + list(lines)) + "\n")
        self.run = Orven(self.dir, display=self.x.display).start()
        self.x.answer_box("ORVEN Disclaimer", "Return")
        self.run.wait_log("Creating Tics counter")
        self.window = self.x.wait_window("ORVEN v0.0028")
        self.x.run("xdotool", "windowfocus", "--sync", self.window)

    def finish(self, open_console=False):
        if open_console:
            self.key("grave")  # the scene's key for the console
        self.type_line("exit")
        self.assertEqual(self.run.wait(), 0, self.run.stderr[-4000:])
        for sanitizer in ("AddressSanitizer", "LeakSanitizer", "runtime error"):
            self.assertNotIn(sanitizer, self.run.stderr)

    def key(self, *names):
        self.x.run("xdotool", "key", "--delay", "20", *names)

    def type(self, text):
        self.x.run("xdotool", "type", "--delay", "20", text)

    def type_line(self, text):
        self.type(text)
        self.key("Return")

    def trace(self, name):
        path = os.path.join(self.dir, name)
        return read_lines(path) if os.path.exists(path) else []

    def ticks(self, trace):
        found = [int(line.split()[1]) for line in self.trace(trace) if line.startswith("tick ")]
        return found[-1] if found else 0

    def settle(self, trace="shooter.trace"):
        """Waits until the module has seen three more ticks: every key and mouse
        event sent before has been read, and a frame drawn after it."""
        start = self.ticks(trace)
        wait_until(lambda: self.ticks(trace) >= start + 3, "three ticks in " + trace)

    def dump(self):
        """The console's lines, through `dumpconsole` typed at the console."""
        self.dumps += 1
        name = "typed_dump%d.txt" % self.dumps
        self.type_line("dumpconsole " + name)
        self.run.wait_file(name)
        return read_lines(os.path.join(self.dir, name))

    def module_dump(self):
        """The console's lines, dumped by the shooter (the right button)."""
        self.settle()
        self.module_dumps += 1
        name = "dump_%d.txt" % self.module_dumps
        self.x.run("xdotool", "click", "3")
        self.run.wait_file(name)
        return read_lines(os.path.join(self.dir, name))

    def dumped(self):
        """The line the last dump by the module printed."""
        return "Dumped console to: " + os.path.join(self.dir_real, "dump_%d.txt" % self.module_dumps)

    def shot(self):
        """A screenshot taken by the shooter (the left button), and the console's
        lines at the frame it shows."""
        self.settle()
        self.shots += 1
        name = "shot_%d.bmp" % self.shots
        self.x.run("xdotool", "click", "1")
        path = os.path.join(self.dir, name)
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) == SHOT_SIZE, "screenshot " + name)
        lines = self.module_dump()
        # The dump ends with the screenshot's own line, printed after the capture.
        self.assertEqual(lines[-1], "Took screenshot " + name)
        return screen.read_bmp(path), lines[:-1]

    # Reading screenshots.

    def learn(self, image, lines, offset=0):
        """Learns the glyphs from the reference lines of the start script, then
        checks the whole view."""
        self.glyphs = screen.Glyphs()
        view = self.view(lines, offset)
        for row, text in view.items():
            if text in REFERENCE:
                self.glyphs.learn(image, text, screen.row_y(row))
        learnt = "".join(REFERENCE)
        self.assertEqual(len(self.glyphs.masks), len(learnt) + 1)  # and the blank
        # The band tells nearly every glyph apart (a few differ only above or
        # below it, like "O" and "Q"); text compares as the band reads it.
        alike = sum(len(group) - 1 for group in self.glyphs.alike())
        self.assertLessEqual(alike, 10, self.glyphs.alike())
        self.assertEqual([g for g in self.glyphs.alike() if set(g) & set(string.digits)], [])

    @staticmethod
    def view(lines, offset):
        """Row -> text of the output rows shown with `offset`."""
        rows = {}
        for row in range(30):
            k = offset + row
            if k < len(lines):
                rows[row] = lines[len(lines) - 1 - k]
        return rows

    def as_read(self, text):
        """The text as the band of its cells reads back: characters that look
        alike there read as the first of them, "_" as a blank."""
        by_mask = {}
        for char, mask in self.glyphs.masks.items():
            by_mask.setdefault(mask, char)
        return "".join(by_mask[self.glyphs.masks[c]] for c in text).rstrip(" ")

    def check_view(self, image, lines, offset, editor_text):
        """Every row of the overlay: title, output rows, separator, input line,
        their text and colours."""
        title = self.glyphs.read(image, screen.TITLE_Y)
        prefix = self.as_read("ORVEN v0.0028 - ")
        self.assertEqual(title[:len(prefix)], prefix)
        # The frame clock counts whole milliseconds: a frame drawn within the
        # same millisecond as the one before has no time, and its rate reads
        # "inf", on a fast machine as often as not.
        fps = r"^(?:[ 0-9]{3,}%s[0-9]{2}| *%s)%s$" % (re.escape(self.as_read(".")), re.escape(self.as_read("inf")),
                                                  re.escape(self.as_read("fps")))
        self.assertRegex(title[len(prefix):], fps)
        self.assertTrue(screen.close(screen.brightest(image, screen.TITLE_Y, len(title)), screen.GREEN))

        view = self.view(lines, offset)
        for row in range(30):
            y = screen.row_y(row)
            expected = self.as_read(view.get(row, "")[:screen.columns(image)])
            self.assertEqual(self.glyphs.read(image, y), expected, "row %d (y %d)" % (row, y))
            if expected:
                self.assertTrue(screen.close(screen.brightest(image, y, len(expected)), screen.YELLOW),
                                "row %d colour" % row)

        separator = self.glyphs.read(image, screen.SEPARATOR_Y)
        if offset > 0:
            # 79 characters; the 640-pixel screen shows the first 71.
            self.assertEqual(separator, self.as_read(screen.SEPARATOR[:screen.columns(image)]))
            self.assertTrue(screen.close(screen.brightest(image, screen.SEPARATOR_Y, 79), screen.WHITE))
        else:
            self.assertEqual(separator, "")

        prompt = self.glyphs.read(image, screen.INPUT_Y)
        self.assertEqual(prompt, self.as_read("---> " + editor_text))  # the cursor is under the band
        self.assertTrue(screen.close(screen.brightest(image, screen.INPUT_Y, len(prompt)), screen.WHITE))

    def start_console(self, lines=()):
        self.start("shooter", ["cls"] + list(lines) + REFERENCE)
        image, console = self.shot()
        self.learn(image, console)
        self.check_view(image, console, 0, "")
        return console


class TypedLines(ConsoleTest):
    def test_a_typed_line_shows_as_typed_and_runs_on_enter(self):
        self.start_console()
        self.type("hello world")
        image, lines = self.shot()
        self.check_view(image, lines, 0, "hello world")
        self.assertNotIn("hello world", lines)

        self.key("Return")
        image, lines = self.shot()
        self.assertEqual(lines[-1], "hello world")  # not a command: echoed
        self.check_view(image, lines, 0, "")

        # Editing keys act on the typed line: "abd", Left, "c", End, BackSpace.
        self.type("abdx")
        self.key("BackSpace", "Left", "c", "End", "shift+e")
        image, lines = self.shot()
        self.check_view(image, lines, 0, "abcdE")
        self.key("Home", "Delete", "Return")
        self.assertEqual(self.module_dump()[-1], "bcdE")
        self.finish()

    def test_the_history_as_up_and_down_walk_it(self):
        self.start_console()
        # With the history holding a and b (b newest), each walk ends with Enter,
        # which runs what the walk recalled.
        walks = [
            (["Up"], "b"),
            (["Up", "Up"], "a"),
            (["Up", "Up", "Up"], "a"),  # a third Up changes nothing
            (["Up", "Up", "Up", "Down"], "b"),
            (["Up", "Up", "Up", "Down", "Down"], ""),  # past the newest: an empty line
            (["Up", "Up", "Up", "Down", "Down", "Down"], ""),
            (["Down"], ""),  # at the end already
        ]
        for keys, recalled in walks:
            self.type_line("cls")
            self.type_line("clrbuff")
            self.type_line("a")
            self.type_line("b")
            self.key(*keys)
            image, lines = self.shot()
            self.assertEqual(lines, ["a", "b"])
            self.check_view(image, lines, 0, recalled)
            self.key("Return")
            expected = ["a", "b", "Took screenshot shot_%d.bmp" % self.shots, self.dumped()]
            self.assertEqual(self.module_dump(), expected + ([recalled] if recalled else []), " ".join(keys))
        self.finish()

    def test_page_up_and_page_down_move_the_view(self):
        self.start_console(["line %02d" % i for i in range(40)])
        offset = 0
        for key, expected in [("Prior", 3), ("Prior", 6), ("Next", 3), ("Next", 0), ("Next", 0)]:
            self.key(key)
            offset = expected
            image, lines = self.shot()
            self.check_view(image, lines, offset, "")
        self.finish()

    def test_page_up_stops_at_the_oldest_line(self):
        self.start_console()
        self.type_line("cls")
        self.type_line("one")
        self.type_line("two")
        self.key("Prior", "Prior", "Prior")
        image, lines = self.shot()
        self.assertEqual(lines, ["one", "two"])
        # The oldest entry sits on the bottom row, with the separator under it.
        self.check_view(image, lines, 1, "")
        self.finish()


class Focus(ConsoleTest):
    def test_f12_without_a_module_leaves_the_console_open(self):
        self.start(None, ["cls", "ready"])
        self.key("F12")
        self.type_line("after")
        lines = self.dump()
        self.assertEqual(lines, ["ready", "after"])
        self.finish()

    def test_keys_go_to_the_module_while_the_console_is_closed(self):
        self.start("scene")
        self.key("a")
        wait_until(lambda: "key 30 0" in self.trace("scene.trace"), "the module's A")
        # The module opens the console on the grave key; then the console has
        # the keyboard and the module hears nothing.
        self.key("grave")
        self.type_line("hello")
        lines = self.dump()
        self.assertEqual(lines[-1], "hello")
        keys = [line for line in self.trace("scene.trace") if line.startswith("key ")]
        self.assertEqual(keys, ["key 30 128", "key 30 0", "key 41 128"])

        # F12 gives the keyboard back: its release and the next key are the module's.
        self.key("F12", "c")
        wait_until(lambda: "key 46 0" in self.trace("scene.trace"), "the module's C")
        keys = [line for line in self.trace("scene.trace") if line.startswith("key ")]
        self.assertEqual(keys[3:], ["key 88 0", "key 46 128", "key 46 0"])
        self.assertNotIn("key 35 128", keys)  # the H of "hello"
        self.finish(open_console=True)


class Clipboard:
    """Owns the X clipboard with the given bytes while the block runs: xclip
    stays in the foreground, answering every request, until it is ended."""

    def __init__(self, x, data):
        self.x = x
        self.data = data
        self.process = None

    def __enter__(self):
        self.process = subprocess.Popen(
            ["xclip", "-selection", "clipboard", "-quiet"], env=dict(os.environ, DISPLAY=self.x.display),
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.process.stdin.write(self.data)
        self.process.stdin.close()

        def served():
            try:
                out = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True,
                                     env=dict(os.environ, DISPLAY=self.x.display), timeout=5)
            except subprocess.TimeoutExpired:
                return False  # no answer yet
            return out.returncode == 0 and out.stdout == self.data
        wait_until(served, "xclip to own the clipboard")
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(DEADLINE)


class LineKeys(ConsoleTest):
    def test_tab_completes_names_a_module_registered_and_forgets_them_at_unload(self):
        self.start("recorder_nokeyboard", ["cls"])
        self.type("rec_sh")
        self.key("Tab")  # a variable and a command: both listed, their common start typed
        self.key("Return")  # "rec_sho" is no command: echoed as it stood
        self.type("set rec_i")
        self.key("Tab")
        self.type_line("7")
        self.type("rec_pri")
        self.key("Tab")
        self.type_line("hi")
        self.type("dumpcons")
        self.key("Tab")
        self.type_line("completed.txt")
        self.run.wait_file("completed.txt")
        self.assertEqual(read_lines(os.path.join(self.dir, "completed.txt")),
                         ["rec_short rec_show", "rec_sho", "rec_int has been set to 7", "hi"])

        self.type_line("unload")
        self.type_line("cls")
        self.type("rec_sh")
        self.key("Tab")
        self.key("Return")
        self.type("set rec_i")
        self.key("Tab")
        self.type_line(" 3")
        self.assertEqual(self.dump(), ["rec_sh", "rec_i does not exist"])
        self.finish()

    def test_ctrl_keys_move_delete_and_empty(self):
        self.start(None, ["cls"])
        self.type("one two three")
        self.key("ctrl+w", "ctrl+a", "x", "ctrl+e", "y", "Return")
        self.type("junk")
        self.key("ctrl+u")
        self.type_line("after")
        self.assertEqual(self.dump(), ["xone two y", "after"])
        self.finish()

    def test_ctrl_v_and_shift_insert_paste_lines(self):
        self.start("shooter", ["cls"])
        self.type("say ")
        # The CR LF ends the typed line with the pasted "hello", which runs (an
        # echo, as no command is called "say"); the rest stays in the line, the
        # tab a blank, the e acute the byte the console's code page has for it.
        with Clipboard(self.x, "hello\r\nwor\tld caf\u00e9".encode("utf-8")):
            self.key("ctrl+v")
            self.assertEqual(self.module_dump(), ["say hello"])
        self.key("Return")
        self.assertEqual(self.module_dump()[-1], "wor ld caf\u00e9")

        # A lone LF and a lone CR end lines too; the first pasted line takes the
        # text on both sides of the cursor. Every line is in the history.
        self.type_line("cls")
        self.type("ab")
        self.key("Left")
        with Clipboard(self.x, b"one\ntwo\rthree"):
            self.key("shift+Insert", "Return", "Up", "Up", "Return")
            self.assertEqual(self.dump(), ["aoneb", "two", "three", "two"])
        self.finish()

    def test_tab_lists_many_candidates_in_lines_as_wide_as_the_screen(self):
        many = ["zq%03d" % i for i in range(500)]
        some = ["zr%02d" % i for i in range(30)]
        self.start("recorder_nokeyboard", ["rec_regcmd " + name for name in many + some] + ["cls"])
        width = 640 // screen.CELL_W
        self.type("zq")
        self.key("Tab", "ctrl+u")
        lines = self.dump()
        self.assertEqual(lines[0], "500 candidates; type more letters to narrow them")
        listed = lines[1:]
        self.assertEqual(" ".join(listed).split(), many)
        self.assertLessEqual(max(len(line) for line in listed), width)
        self.assertGreater(max(len(line) for line in listed), width - len("zq000  "))  # as many as fit

        self.key("ctrl+u")
        self.type_line("cls")
        self.type("zr")
        self.key("Tab", "ctrl+u")
        lines = self.dump()
        self.assertGreater(len(lines), 1)
        self.assertEqual(" ".join(lines).split(), some)  # no count for 30
        self.assertLessEqual(max(len(line) for line in lines), width)
        self.finish()


class LongLine(ConsoleTest):
    """An input line wider than the screen, read back from screenshots: the
    cell whose pixels change between the blink's two phases is the cursor's."""

    TEXT = "".join("k%02d." % i for i in range(25))  # 100 characters, no "<", ">" or "_"

    @staticmethod
    def input_row(image):
        return image.region(0, screen.INPUT_Y, image.width, screen.INPUT_Y + screen.CELL_H)

    def cursor_shot(self):
        """A screenshot, and the column of the cursor: shots are taken until the
        input line changes, which only the blinking cursor makes it do."""
        first, _ = self.shot()
        found = {}

        def blinked():
            image, _ = self.shot()
            changed = {x // screen.CELL_W for row_a, row_b in zip(self.input_row(first), self.input_row(image))
                       for x, (a, b) in enumerate(zip(row_a, row_b)) if a != b}
            if changed:
                found["image"], found["columns"] = image, changed
            return changed
        wait_until(blinked, "the cursor to blink in the input line")
        self.assertEqual(len(found["columns"]), 1, found["columns"])
        return found["image"], found["columns"].pop()

    def check_line(self, cursor):
        """The input line with the editor's cursor at index `cursor` of TEXT:
        the prompt, a part of the text with the cursor and the text on either
        side of it in view, and a marker at each edge beyond which text lies."""
        image, column = self.cursor_shot()
        width = screen.columns(image)
        self.assertLess(column, width)
        self.assertGreaterEqual(column, 5)
        shown = self.glyphs.read(image, screen.INPUT_Y).ljust(width)
        first = cursor - (column - 5)  # the index the first text cell stands for
        line = self.TEXT[:cursor] + " " + self.TEXT[cursor:]
        self.assertGreaterEqual(len(line), first + width - 5)  # the line fills the screen to its edge
        part = list(line[first:first + width - 5])
        if first > 0:
            part[0] = "<"
        if first + width - 5 < len(line):
            part[-1] = ">"
        self.assertEqual(shown, self.as_read("---> " + "".join(part)).ljust(width),
                         "cursor at %d, in column %d" % (cursor, column))
        # At least eight characters on either side of the cursor are in view.
        self.assertEqual(shown[column - min(8, cursor):column], self.as_read(self.TEXT[max(0, cursor - 8):cursor]))
        self.assertEqual(shown[column + 1:column + 9].rstrip(" "), self.as_read(self.TEXT[cursor:cursor + 8]))
        return first, image

    def test_the_input_line_scrolls_to_keep_its_cursor_in_view(self):
        self.start("shooter", ["cls"] + REFERENCE)
        image, lines = self.shot()
        self.learn(image, lines)

        self.type(self.TEXT)
        first, _ = self.check_line(100)  # the end, with "<" before it
        self.assertGreater(first, 0)
        self.key("Home")
        first, _ = self.check_line(0)  # the start, with ">" after it
        self.assertEqual(first, 0)
        self.key(*["Right"] * 80)
        first, _ = self.check_line(80)  # a middle part, both markers
        self.assertGreater(first, 0)
        self.assertLess(first + screen.columns(image) - 5, len(self.TEXT) + 1)

        # Shorter again, the line is drawn whole from its prompt on.
        self.key("End", *["BackSpace"] * 50)
        image, column = self.cursor_shot()
        self.assertEqual(column, 5 + 50)
        self.assertEqual(self.glyphs.read(image, screen.INPUT_Y), self.as_read("---> " + self.TEXT[:50]))
        self.key("ctrl+u")
        self.finish()


class Mouse(ConsoleTest):
    def scene_shots(self, module):
        """Two screenshots of the scene with mouse movement between them."""
        self.start(module)
        self.game = module
        names = []
        for moves in (0, 4):
            for _ in range(moves):
                self.x.run("xdotool", "mousemove_relative", "--", "40", "0")
                self.settle(module + ".trace")
            self.settle(module + ".trace")
            names.append("scene_%d.bmp" % (len(names) + 1))
            self.key("F2")
            path = os.path.join(self.dir, names[-1])
            wait_until(lambda: os.path.exists(path) and os.path.getsize(path) == SHOT_SIZE,
                       "screenshot " + names[-1])
        self.finish(open_console=True)
        return [screen.read_bmp(os.path.join(self.dir, name)) for name in names]

    def test_mouse_motion_turns_the_camera(self):
        before, after = self.scene_shots("scene")
        self.assertGreater(len({p for row in before.pixels for p in row}), 6)  # the stripes are there
        self.assertNotEqual(before.pixels, after.pixels)
        self.assertEqual(self.trace_mouse(), [])

    def test_a_module_that_took_the_mouse_keeps_the_camera_still(self):
        before, after = self.scene_shots("scene_mouse")
        self.assertGreater(len({p for row in before.pixels for p in row}), 6)
        self.assertEqual(before.pixels, after.pixels)
        moves = self.trace_mouse()
        self.assertTrue(moves)
        self.assertTrue(all(line.startswith("mouse 0 ") for line in moves))
        self.assertEqual(sum(int(line.split()[2]) for line in moves), 160)

    def trace_mouse(self):
        return [line for line in self.trace(self.game + ".trace") if line.startswith("mouse ")]


if __name__ == "__main__":
    unittest.main()
