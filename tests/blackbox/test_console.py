"""Console lines, scripts, dumps and variables through the real program:
everything here is driven by script files and read back from `dumpconsole`."""

import os
import unittest

from harness import Orven, ScratchTest, read_lines, wait_until

def proc_field(pid, name, field):
    """A number from /proc/<pid>/<name>: "rchar" of io (bytes read), "VmHWM" of
    status (the peak resident memory, in kB)."""
    with open("/proc/%d/%s" % (pid, name)) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key == field:
                return int(value.split()[0])
    raise AssertionError("no %s in /proc/%d/%s" % (field, pid, name))


BANNER = ["ORVEN v0.0028", "For detailed information on the boot process,", "please refer to orven.log", ""]


class Scripts(ScratchTest):
    def run_autoexec(self, text, mode="w"):
        """Runs autoexec.orven = text, then dumps the console and exits; returns
        the console lines after "Executing autoexec.orven"."""
        if mode == "w":
            text += "\ndumpconsole dump.txt\nexit\n"
        else:
            text += b"\ndumpconsole dump.txt\nexit\n"
        self.write("autoexec.orven", text, mode)
        run = self.run_orven()
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = self.dump(run)
        start = lines.index("Executing autoexec.orven")
        return lines[start + 1:]

    def test_unknown_words_are_echoed_exactly(self):
        lines = self.run_autoexec('  leading blanks\n"exec" quoted\nEXEC caps\nhello world')
        self.assertEqual(lines[:4], ["  leading blanks", '"exec" quoted', "EXEC caps", "hello world"])

    def test_quoted_file_name_with_a_blank(self):
        self.write("two words.orven", "inside\n")
        self.write("two", "first word only\n")
        lines = self.run_autoexec('exec "two words.orven"\nexec two words.orven')
        self.assertEqual(lines[:4], ["Executing two words.orven", "inside", "Executing two", "first word only"])

    def test_exit_in_the_middle_lets_the_script_finish(self):
        lines = self.run_autoexec("before\nexit\nafter")
        self.assertEqual(lines[:3], ["before", "Exiting ORVEN...", "after"])

    def test_missing_script_directory_and_usage(self):
        os.mkdir(os.path.join(self.dir, "folder"))
        lines = self.run_autoexec("exec nowhere.orven\nexec folder\nexec")
        self.assertEqual(lines[:4], ["Cannot find nowhere.orven", "Cannot find folder",
                                     "exec: Executes a console command list file.", 'Usage: "exec <file>"'])

    def test_crlf_nul_and_garbage_lines(self):
        self.write("crlf.orven", "first\r\nsecond\r\n", "w")
        self.write("nul.orven", b"before\x00after\nnext\n", "wb")
        self.write("garbage.orven", bytes(range(1, 256)) + b"\n\xff\xfe\n", "wb")
        lines = self.run_autoexec("exec crlf.orven\nexec nul.orven\nexec garbage.orven")
        self.assertEqual(lines[:6], ["Executing crlf.orven", "first", "second", "Executing nul.orven",
                                     "before", "next"])
        self.assertEqual(lines[6], "Executing garbage.orven")
        # Bytes 1..255 echo back whole, the line feed (10) ending the first line.
        self.assertEqual(lines[7].encode("latin-1"), bytes(range(1, 10)))
        self.assertEqual(lines[8].encode("latin-1"), bytes(range(11, 256)))
        self.assertEqual(lines[9].encode("latin-1"), b"\xff\xfe")

    def test_line_of_255_runs_whole_and_a_longer_one_is_cut(self):
        exact = "x" * 255
        longer = "y" * 255 + "exit"  # the cut part must never run as a command
        self.write("long.orven", exact + "\n" + longer + "\nlast\n")
        lines = self.run_autoexec("exec long.orven")
        self.assertEqual(lines[:5], [
            "Executing long.orven",
            exact,
            "exec: line 2 of long.orven is longer than 255 characters; the rest of it was skipped",
            "y" * 255,
            "last",
        ])

    def test_a_script_that_executes_itself_stops_at_a_depth(self):
        self.write("loop.orven", "exec loop.orven\nunwound\n")
        lines = self.run_autoexec("exec loop.orven\nafter")
        # autoexec.orven is the first of the 64 scripts in the nest.
        self.assertEqual(lines[:63], ["Executing loop.orven"] * 63)
        self.assertEqual(lines[63], "exec: loop.orven not executed: scripts nested 64 deep")
        self.assertEqual(lines[64:64 + 63], ["unwound"] * 63)
        self.assertEqual(lines[64 + 63], "after")

    def test_a_script_that_runs_itself_twice_stops_and_the_outer_script_goes_on(self):
        # 2^63 runs down to the nesting limit, were the lines not counted. The
        # first run of twice.orven starts two chains, one for each of its lines.
        self.write("twice.orven", "exec twice.orven\nexec twice.orven\n")
        lines = self.run_autoexec("exec twice.orven\nafter")
        stopped = "exec: twice.orven stopped: scripts that run themselves read 100000 lines"
        self.assertEqual(lines.count(stopped), 2)
        last = max(i for i, line in enumerate(lines) if line == stopped)
        self.assertEqual(lines[last + 1], "after")

    def test_a_long_script_run_by_another_runs_whole(self):
        # More lines than a chain of scripts that run themselves may read.
        self.write("long.orven", "clrbuff\n" * 100005 + "last\n")
        self.write("middle.orven", "exec long.orven\n")
        lines = self.run_autoexec("exec middle.orven\nafter")
        self.assertEqual(lines[:4], ["Executing middle.orven", "Executing long.orven", "last", "after"])

    def test_an_endless_line_is_read_in_little_memory(self):
        # /dev/zero is one line that never ends: reading it must keep what it
        # keeps of any long line, and no more, however far it reads.
        self.write("autoexec.orven", "set resdirectory /dev/\nexec zero\n")
        with Orven(self.dir).start() as run:
            def read_at_least(size):
                def check():
                    if run.process.poll() is not None:
                        raise AssertionError("orven ended:\n" + run.process.stderr.read()[-3000:])
                    return proc_field(run.process.pid, "io", "rchar") >= size
                wait_until(check, "orven to read %d MB" % (size >> 20))
                return proc_field(run.process.pid, "status", "VmHWM") * 1024
            before = read_at_least(64 << 20)
            after = read_at_least(576 << 20)
        self.assertLess(after - before, 64 << 20,
                        "the peak memory grew by %d MB while 512 MB were read" % ((after - before) >> 20))

    def test_final_line_without_line_end(self):
        self.write("last.orven", "one\ntwo")
        lines = self.run_autoexec("exec last.orven")
        self.assertEqual(lines[:3], ["Executing last.orven", "one", "two"])


class Dumps(ScratchTest):
    def run_lines(self, text):
        self.write("autoexec.orven", text + "\nexit\n")
        run = self.run_orven()
        self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def test_cls_then_dump_gives_an_empty_file(self):
        run = self.run_lines("cls\ndumpconsole empty.txt\ndumpconsole after.txt")
        with open(run.path("empty.txt"), "rb") as f:
            self.assertEqual(f.read(), b"")
        self.assertEqual(read_lines(run.path("after.txt")), ["Dumped console to: " + self.dir_real + "/empty.txt"])

    def test_dump_format_and_replacement(self):
        run = self.run_lines('cls\nsay "a"\nmulti\ndumpconsole d.txt\ncls\nagain\ndumpconsole d.txt')
        with open(run.path("d.txt"), "rb") as f:
            self.assertEqual(f.read(), b"again\n")

    def test_failures_are_reported_never_as_success(self):
        run = self.run_lines("dumpconsole\ndumpconsole /abs.txt\ndumpconsole missing/x.txt\n"
                             "set resdirectory /dev/\ndumpconsole full\n"
                             "set resdirectory %s/\ndumpconsole dump.txt" % self.dir_real)
        lines = read_lines(run.path("dump.txt"))
        start = lines.index("Executing autoexec.orven") + 1
        self.assertEqual(lines[start:start + 6], [
            "dumpconsole: Dumps the contents of the console output buffer to a file",
            'Usage: "dumpconsole <file>"',
            # An absolute name still lands below the resource directory.
            "Dumped console to: " + self.dir_real + "//abs.txt",
            "Failed to open file: " + self.dir_real + "/missing/x.txt",
            "resdirectory has been set to /dev/",
            "Failed to write file: /dev/full",
        ])
        self.assertTrue(os.path.exists(os.path.join(self.dir, "abs.txt")))

    def test_a_dump_into_a_fifo_no_one_reads_fails_at_once(self):
        os.mkfifo(os.path.join(self.dir, "fifo"))
        run = self.run_lines("dumpconsole fifo\ndumpconsole dump.txt")
        lines = read_lines(run.path("dump.txt"))
        self.assertIn("Failed to open file: " + self.dir_real + "/fifo", lines)

    def test_resdirectory_moves_exec_and_dumps(self):
        other = os.path.join(self.dir_real, "other")
        os.mkdir(other)
        with open(os.path.join(other, "there.orven"), "w") as f:
            f.write("in other\n")
        run = self.run_lines("set resdirectory %s/\nexec there.orven\ndumpconsole moved.txt" % other)
        self.assertIn("in other", read_lines(os.path.join(other, "moved.txt")))
        self.assertFalse(os.path.exists(run.path("moved.txt")))


class Variables(ScratchTest):
    def test_builtin_commands_and_variables_listed(self):
        self.write("autoexec.orven", "cls\ndumpcommands\ndumpvariables\nset resdirectory\n"
                   "set nothing 1\nset\ndumpconsole dump.txt\nexit\n")
        run = self.run_orven()
        lines = self.dump(run)
        commands = ["clrbuff", "cls", "dumpcommands", "dumpconsole", "dumpvariables", "exec", "exit", "load",
                    "playfile", "playsong", "playsound", "quit", "record", "reload", "screenshot", "set", "stopfile",
                    "stoprecord", "stopsong", "unload"]
        usage = ["set: Sets a variable to the given value", 'Usage: "set <varname> <value>"']
        self.assertEqual(lines, ["Registered commands", "===================", ""] + commands + [""] + [
            "Registered variables", "====================", "", "Format: <type> - <name>: <value>",
            "int - maxfps: 0", "bool - module_watch: false", "String - resdirectory: " + self.dir_real + "/",
            "bool - vsync: false", ""] + usage + ["nothing does not exist"] + usage)


class DisplaySettings(ScratchTest):
    def test_commands_exist_only_for_the_configuration(self):
        self.write("config.orven", "\n".join([
            "screen_dimensions 800", "screen_dimensions 800 600 32", "screen_dimensions abc 600",
            "screen_dimensions 800 600", "screen_full", "screen_full TRUE", "screen_full yes",
            "screen_full 1", "screen_full false true", "screen_full 0"]) + "\n")
        self.write("autoexec.orven", "screen_full true\nscreen_dimensions 1 1\ndumpconsole dump.txt\nexit\n")
        run = self.run_orven()
        lines = self.dump(run)
        self.assertEqual(lines[:len(BANNER)], BANNER)
        self.assertEqual(lines[len(BANNER):], [
            "Executing config.orven",
            "screen_dimensions: check parameters",
            "screen_dimensions: check parameters",
            "Screen width set to abcx600",
            "Screen width set to 800x600",
            "screen_full: check parameters",
            "screen_full: check parameters",
            "Fullscreen enabled",
            "Fullscreen disabled",
            "Fullscreen disabled",
            "Command line: ",
            "Executing autoexec.orven",
            "screen_full true",
            "screen_dimensions 1 1",
        ])


if __name__ == "__main__":
    unittest.main()
