"""Game modules through the real binary: load and unload with their console and
log lines, what a module leaves registered, loads and unloads that module code
asks for, libraries that are no modules, a rebuilt module reloaded, and many
load/unload cycles. The test modules are built by tests/modules/CMakeLists.txt.

Each run executes "autoexec.orven" (or loads from the command line) and ends
with `exit`; the console is read back through `dumpconsole`, the log through
"orven.log", and the recording module's calls through "recorder.trace".
"""

import os
import re
import shutil
import struct
import time
import unittest

from harness import DEADLINE, MODULE_DIR, ORVEN, Orven, ScratchTest, command, read_lines, wait_until

NO_MODULE = "There is currently no library loaded"
# A mangled name in namespace std or __gnu_cxx: functions, typeinfo, vtables,
# guard variables and statics local to their functions.
STANDARD_LIBRARY = re.compile(r"^_Z(?:GV)?(?:T[ISV])?Z?N?K?(?:St|Sa|Sb|Ss|9__gnu_cxx)")


def module_file(name):
    return os.path.join(MODULE_DIR, name + ".so")


class ModuleTest(ScratchTest):
    def setUp(self):
        super().setUp()
        self.module_path("recorder")

    def copy(self, name, as_name=None):
        """Copies a test module into the scratch directory; returns its real path."""
        target = os.path.join(self.dir, as_name or name + ".so")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        # A new file, as a linker writes one: a library still mapped keeps the old.
        shutil.copy(module_file(name), target + ".tmp")
        os.replace(target + ".tmp", target)
        return os.path.realpath(target)

    def released(self, name):
        return "Released " + os.path.join(self.dir_real, name)

    def with_full_names(self, line):
        """A "Released <name>" line with the module's full file name."""
        prefix = "Released "
        return self.released(line[len(prefix):]) if line.startswith(prefix) else line

    def script(self, *lines, deadline=DEADLINE, env=None):
        """Runs orven with an autoexec.orven that clears the console, executes the
        lines, dumps the console and exits; returns the run and the console lines
        printed by the lines."""
        self.write("autoexec.orven", "\n".join(("cls",) + lines + ("dumpconsole dump.txt", "exit")) + "\n")
        run = self.run_orven(deadline=deadline, env=env)
        self.check_clean_exit(run)
        return run, self.dump(run)

    def check_clean_exit(self, run):
        # A sanitizer report about ORVEN's own code already fails the run itself.
        self.assertEqual(run.returncode, 0, "orven failed:\n" + run.stderr[-4000:])
        self.assertNotIn("runtime error", run.stderr)

    def module_log(self, run):
        """The log lines written after the command line and before Cleanup(),
        without the main loop's own."""
        lines = run.log_lines()
        start = next(i for i, line in enumerate(lines) if line.startswith("Command line parameters: "))
        end = lines.index("Cleanup()")
        return [line for line in lines[start + 1:end] if line not in ("Mainloop()", "Creating Tics counter")]

    def trace(self):
        path = os.path.join(self.dir, "recorder.trace")
        return read_lines(path) if os.path.exists(path) else []


class LoadAndUnload(ModuleTest):
    def test_first_load_then_unload(self):
        self.copy("recorder")
        run, console = self.script("load recorder.so", "unload")
        self.assertEqual(console, [
            NO_MODULE, "recorder.so loaded", "recorder version 1 started", self.released("recorder.so")])
        self.assertEqual(self.module_log(run), ["recorder.so loaded", self.released("recorder.so")])
        trace = self.trace()
        self.assertEqual(trace[:2], ["recorder: establishInterface", "recorder: start"])
        self.assertEqual(trace[-1], "recorder: stopped")

    def test_second_load_releases_the_first_before_loading(self):
        self.copy("recorder")
        self.copy("recorder_nomouse")
        run, console = self.script("load recorder.so", "load recorder_nomouse.so", "unload")
        self.assertEqual(console, [
            NO_MODULE, "recorder.so loaded", "recorder version 1 started",
            self.released("recorder.so"), "recorder_nomouse.so loaded", "recorder_nomouse version 1 started",
            self.released("recorder_nomouse.so")])
        self.assertEqual(self.module_log(run), [
            "recorder.so loaded", self.released("recorder.so"),
            "recorder_nomouse.so loaded", self.released("recorder_nomouse.so")])
        trace = self.trace()
        self.assertLess(trace.index("recorder: stopped"), trace.index("recorder_nomouse: establishInterface"))

    def test_unload_twice_and_load_without_a_file(self):
        self.copy("recorder")
        run, console = self.script("unload", "load recorder.so", "load", "unload", "unload")
        self.assertEqual(console, [
            NO_MODULE, NO_MODULE, "recorder.so loaded", "recorder version 1 started",
            "load: Loads and executes an ORVEN DLL.", 'Usage: "load <file>"',
            self.released("recorder.so"), NO_MODULE])
        self.assertEqual(self.module_log(run), ["recorder.so loaded", self.released("recorder.so")])

    def test_failed_loads_leave_no_module(self):
        self.write("notalibrary.so", "just text\n")
        os.makedirs(os.path.join(self.dir, "adirectory.so"))
        os.mkfifo(os.path.join(self.dir, "afifo.so"))  # no writer: opening it to read would wait
        self.copy("no_establish")
        self.copy("data_establish")
        # (what is loaded, the log's line of why it failed)
        cases = [
            ("missing.so", "missing.so: cannot open shared object file: No such file or directory"),
            ("notalibrary.so", "notalibrary.so: file too short for an ELF header"),
            ("adirectory.so", "adirectory.so: not a regular file"),
            ("afifo.so", "afifo.so: not a regular file"),
            ("no_establish.so", "no_establish.so: no establishInterface export"),
            ("./no_establish.so", "./no_establish.so: no establishInterface export"),
            # Data under the entry point's name, which calling would run as code.
            ("data_establish.so", "data_establish.so: establishInterface is not a function"),
            # Found by the system's search alone, and loaded in place.
            ("libm.so.6", "libm.so.6: no establishInterface export"),
        ]
        for target, reason in cases:
            with self.subTest(target=target):
                self.copy("recorder")
                run, console = self.script(
                    "load recorder.so", "load " + target, "unload", "load recorder.so", "rec_mapped no_establish")
                self.assertEqual(console, [
                    NO_MODULE, "recorder.so loaded", "recorder version 1 started", self.released("recorder.so"),
                    target + " failed to load!", NO_MODULE, NO_MODULE, "recorder.so loaded",
                    "recorder version 1 started", "rec_mapped: no_establish not mapped"])
                self.assertEqual(self.module_log(run), [
                    "recorder.so loaded", self.released("recorder.so"), "loadModule: " + reason,
                    target + " failed to load!", "recorder.so loaded"])

    def test_resdirectory_returns_to_the_start_directory(self):
        self.copy("recorder")
        os.makedirs(os.path.join(self.dir, "sub"))
        sub = os.path.join(self.dir, "sub") + "/"
        run, console = self.script(
            "load recorder.so", "rec_exec set resdirectory " + sub, "dumpconsole inner.txt", "unload",
            "load recorder.so", "set resdirectory " + sub, "unload", "dumpvariables")
        self.assertTrue(os.path.exists(os.path.join(sub, "inner.txt")), "the module's resdirectory was used")
        self.assertIn("String - resdirectory: " + self.dir + "/", console)
        self.assertEqual(console.count(self.released("recorder.so")), 2)

    def test_command_line_load(self):
        self.copy("recorder")
        self.write("autoexec.orven", "rec_print autoexec ran\nexit\n")
        # Run by the module's start: the dump, an unload that waits until the
        # load is complete, and the end of the run.
        self.write("recorder_start.orven", "dumpconsole dump.txt\nunload\nexit\n")
        run = self.run_orven("load", "recorder.so")
        self.check_clean_exit(run)
        console = self.dump(run)
        self.assertEqual(console[-5:], [
            "Command line: load recorder.so", NO_MODULE, "recorder.so loaded", "recorder version 1 started",
            "Executing recorder_start.orven"])
        self.assertEqual(self.module_log(run), ["recorder.so loaded", self.released("recorder.so")])
        self.assertNotIn("recorder: command rec_print autoexec ran", self.trace())

    def test_cleanup_stops_a_module_still_loaded(self):
        self.copy("recorder")
        run, _ = self.script("load recorder.so")
        lines = run.log_lines()
        self.assertEqual(lines[lines.index("Cleanup()") + 1], self.released("recorder.so"))
        self.assertEqual(self.trace()[-1], "recorder: stopped")

    def test_where_a_name_is_looked_for(self):
        # (name given to load, files in the scratch directory, files on the
        # system's search path, version that runs, file named by "Released")
        cases = [
            ("game.so", {"game.so": "recorder"}, {}, "recorder version 1", "game.so"),
            ("./game.so", {"game.so": "recorder"}, {}, "recorder version 1", "game.so"),
            ("sub/game.so", {"sub/game.so": "recorder"}, {}, "recorder version 1", "sub/game.so"),
            ("alias.so", {"game.so": "recorder", "alias.so": "->game.so"}, {}, "recorder version 1", "game.so"),
            ("game.so", {}, {"game.so": "recorder_v2"}, "recorder_v2 version 2", "lib/game.so"),
            ("game.so", {"game.so": "recorder"}, {"game.so": "recorder_v2"}, "recorder version 1", "game.so"),
        ]
        for name, here, on_path, version, real in cases:
            with self.subTest(name=name, here=here, on_path=on_path):
                shutil.rmtree(os.path.join(self.dir, "lib"), ignore_errors=True)
                for leftover in ("game.so", "alias.so", "sub/game.so"):
                    if os.path.lexists(os.path.join(self.dir, leftover)):
                        os.remove(os.path.join(self.dir, leftover))
                for file, module in here.items():
                    if module.startswith("->"):
                        os.symlink(module[2:], os.path.join(self.dir, file))
                    else:
                        self.copy(module, file)
                for file, module in on_path.items():
                    self.copy(module, os.path.join("lib", file))
                self.write("autoexec.orven", "cls\nload %s\nunload\ndumpconsole dump.txt\nexit\n" % name)
                run = self.run_orven(env={"LD_LIBRARY_PATH": os.path.join(self.dir, "lib")})
                self.check_clean_exit(run)
                self.assertEqual(self.dump(run), [
                    NO_MODULE, name + " loaded", version + " started", self.released(real)])


def copies(tmp):
    """The private copies' directories in a temporary directory."""
    return sorted(d for d in os.listdir(tmp) if d.startswith("orven-"))


class DamagedAndRewrittenFiles(ModuleTest):
    def recorder_bytes(self, name="recorder"):
        with open(module_file(name), "rb") as f:
            return f.read()

    def test_a_damaged_file_fails_to_load_and_the_log_says_why(self):
        whole = self.recorder_bytes()

        def patched(offset, value):
            return whole[:offset] + struct.pack("<H", value) + whole[offset + 2:]

        # (file, its bytes, how the log's line of why begins)
        cases = [
            ("cut.so", whole[:20000], "loadModule: cut.so: file ends inside segment "),
            ("empty.so", b"", "loadModule: empty.so: file too short for an ELF header"),
            ("arm.so", patched(18, 183), "loadModule: arm.so: not an x86-64 object"),  # e_machine
            ("program.so", patched(16, 2), "loadModule: program.so: not a shared object"),  # e_type
        ]
        self.copy("recorder")
        for name, data, reason in cases:
            with self.subTest(file=name):
                self.write(name, data, "wb")
                run, console = self.script(
                    "load recorder.so", "load " + name, "load recorder.so", "rec_print still running", "unload")
                released = self.released("recorder.so")
                self.assertEqual(console, [
                    NO_MODULE, "recorder.so loaded", "recorder version 1 started", released,
                    name + " failed to load!", NO_MODULE, "recorder.so loaded", "recorder version 1 started",
                    "still running", released])
                log = self.module_log(run)
                self.assertEqual(len(log), 6, log)
                self.assertTrue(log[2].startswith(reason), log[2])
                self.assertEqual(log[3], name + " failed to load!")

    def test_a_file_rewritten_in_place_while_loaded(self):
        self.copy("recorder", "game.so")
        tmp = os.path.join(self.dir_real, "tmp")
        os.makedirs(tmp)
        self.write("autoexec.orven", "\n".join([
            "cls", "load game.so", "rec_mapped " + os.path.join(self.dir_real, "game.so"),
            "rec_mapped " + tmp + "/orven-", "rec_signal loaded.flag", "rec_wait replaced.flag",
            "rec_print the old code still runs", "unload", "load game.so", "rec_signal reloaded.flag",
            "rec_wait checked.flag", "dumpconsole dump.txt", "exit"]) + "\n")
        with Orven(self.dir, env={"TMPDIR": tmp}).start() as run:
            run.wait_file("loaded.flag")
            first = {d: os.listdir(os.path.join(tmp, d)) for d in copies(tmp)}
            # As cp does: the same file, truncated and written anew.
            with open(os.path.join(self.dir, "game.so"), "wb") as f:
                f.write(self.recorder_bytes("recorder_v2"))
            self.write("replaced.flag", "")
            run.wait_file("reloaded.flag")
            reloaded = copies(tmp)
            self.write("checked.flag", "")
            run.returncode = run.wait()
        self.check_clean_exit(run)
        self.assertEqual(list(first.values()), [["game.so"]], "one private copy while loaded")
        self.assertEqual(len(reloaded), 1)
        self.assertNotIn(list(first)[0], reloaded, "the first copy went with the unload")
        self.assertEqual(self.dump(run), [
            NO_MODULE, "game.so loaded", "recorder version 1 started",
            "rec_mapped: %s not mapped" % os.path.join(self.dir_real, "game.so"),
            "rec_mapped: %s/orven- mapped" % tmp, "rec_wait: replaced.flag appeared", "the old code still runs",
            self.released("game.so"), NO_MODULE, "game.so loaded", "recorder_v2 version 2 started",
            "rec_wait: checked.flag appeared"])
        # The module still loaded at exit was released by Cleanup, its copy with it.
        self.assertEqual(run.log_lines()[run.log_lines().index("Cleanup()") + 1], self.released("game.so"))
        self.assertEqual(copies(tmp), [])


    def test_the_copy_goes_to_the_next_temporary_directory_that_takes_it(self):
        game = self.copy("recorder", "game.so")
        not_a_directory = self.write("afile", "")
        runtime = os.path.join(self.dir_real, "runtime")
        os.makedirs(runtime, mode=0o700)
        missing = os.path.join(self.dir_real, "missing")
        # (TMPDIR, XDG_RUNTIME_DIR, where the copy goes)
        cases = [(not_a_directory, runtime, runtime), (missing, runtime, runtime), (not_a_directory, missing, "/tmp")]
        for tmp, runtime_dir, where in cases:
            with self.subTest(TMPDIR=tmp, XDG_RUNTIME_DIR=runtime_dir):
                run, console = self.script(
                    "load game.so", "rec_mapped " + game, "rec_mapped " + where + "/orven-", "unload",
                    env={"TMPDIR": tmp, "XDG_RUNTIME_DIR": runtime_dir})
                self.assertEqual(console, [
                    NO_MODULE, "game.so loaded", "recorder version 1 started", "rec_mapped: %s not mapped" % game,
                    "rec_mapped: %s/orven- mapped" % where, self.released("game.so")])
                self.assertNotIn("loaded in place", run.stderr)
                self.assertEqual(copies(runtime), [], "the copy went with the unload")

    def test_a_module_no_copy_can_be_made_of_is_loaded_in_place_and_said_so(self):
        game = self.copy("recorder", "game.so")
        tmp = os.path.join(self.dir_real, "tmp")
        os.makedirs(tmp)
        missing = os.path.join(self.dir_real, "missing")
        self.write("autoexec.orven", "cls\nload game.so\nrec_mapped %s\nunload\ndumpconsole dump.txt\nexit\n" % game)
        # No file may grow past 64 KiB (128 blocks of 512 bytes), the module's
        # copy in any directory included; the log and the dump stay far
        # smaller. Ignored, the limit's signal leaves the write to fail.
        limited = "trap '' XFSZ; ulimit -f 128; exec \"$0\""
        run = Orven(self.dir, ["-c", limited, ORVEN], env={"TMPDIR": tmp, "XDG_RUNTIME_DIR": missing},
                    binary="/bin/sh").start()
        run.returncode = run.wait()
        self.check_clean_exit(run)
        self.assertEqual(self.dump(run), [
            NO_MODULE, "game.so loaded", "recorder version 1 started", "rec_mapped: %s mapped" % game,
            self.released("game.so")])
        why = ("game.so: loaded in place, since no private copy of it could be made (%s: File too large; "
               "%s: No such file or directory; /tmp: File too large): rewriting the file while it is loaded "
               "would crash ORVEN" % (tmp, missing))
        self.assertIn("orven: " + why + "\n", run.stderr)
        self.assertEqual(self.module_log(run), ["loadModule: " + why, "game.so loaded", self.released("game.so")])
        self.assertEqual(copies(tmp), [])

    def test_a_module_with_its_own_library_beside_it_loads_in_place(self):
        self.copy("origin_user")
        os.makedirs(os.path.join(self.dir, "origin"))
        shutil.copy(os.path.join(MODULE_DIR, "origin", "liborigin_helper.so"), os.path.join(self.dir, "origin"))
        run, console = self.script("load origin_user.so", "unload")
        self.assertEqual(console, [
            NO_MODULE, "origin_user.so loaded", "origin_user: its library was found beside it",
            self.released("origin_user.so")])

    def test_the_copies_of_a_killed_run_go_with_the_next_load(self):
        self.copy("recorder")
        tmp = os.path.join(self.dir_real, "tmp")
        os.makedirs(tmp)
        # Another run's copy, still in use: it stays.
        live = os.path.join(tmp, "orven-%d-abcdef" % os.getpid())
        os.makedirs(live)
        self.write(os.path.join(live, "game.so"), "")
        self.write("autoexec.orven", "load recorder.so\nrec_signal loaded.flag\nrec_wait never.flag\n")
        with Orven(self.dir, env={"TMPDIR": tmp}).start() as run:
            run.wait_file("loaded.flag")
        left = [d for d in copies(tmp) if d != os.path.basename(live)]
        self.assertEqual(len(left), 1, "a killed run leaves its copy")
        self.write("autoexec.orven", "load recorder.so\nrec_signal loaded.flag\nrec_wait checked.flag\nexit\n")
        os.remove(os.path.join(self.dir, "loaded.flag"))
        with Orven(self.dir, env={"TMPDIR": tmp}).start() as run:
            run.wait_file("loaded.flag")
            during = copies(tmp)
            self.write("checked.flag", "")
            run.returncode = run.wait()
        self.check_clean_exit(run)
        self.assertNotIn(left[0], during)
        self.assertIn(os.path.basename(live), during)
        self.assertEqual(len(during), 2, "the live run's and this run's own")
        self.assertEqual(copies(tmp), [os.path.basename(live)])


class CarelessModules(ModuleTest):
    def test_modules_that_load_in_start_let_frames_and_quit_go_on(self):
        # (modules, the one loaded first, the frame dumps that show each drawn)
        cases = [
            (["self_loader"], "self_loader.so", ["self_loader.so.frame"]),
            (["ping", "pong"], "ping.so", ["ping.so.frame", "pong.so.frame"]),
        ]
        for modules, first, frames in cases:
            with self.subTest(first=first):
                for module in modules:
                    self.copy(module)
                self.write("autoexec.orven", "load %s\n" % first)
                with Orven(self.dir).start() as run:
                    for frame in frames:
                        run.wait_file(frame)
                    # Reloaded on frame after frame, not once and then stuck.
                    wait_until(lambda: sum(line.endswith(".so loaded") for line in run.log_lines()) >= 4,
                               "four loads in the log")
                    run.returncode = run.stop()
                self.check_clean_exit(run)
                lines = run.log_lines()
                self.assertIn("Cleanup()", lines)
                self.assertEqual(lines[-1], "closing orven.log")
                for frame in frames:
                    os.remove(os.path.join(self.dir, frame))

    def test_what_a_module_throws_is_reported_and_orven_goes_on(self):
        # (module, script lines, console, boot log between command line and
        # Cleanup, stderr's lines of throws): a module that did not start
        # is said on stderr too, and the log does not call it loaded.
        def full(module):
            return os.path.join(self.dir_real, module + ".so")
        start_threw = full("thrower_start") + ": start threw an exception: thrown from start"
        establish_threw = (full("thrower_establish") +
                           ": establishInterface threw an exception that is not a std::exception")
        cases = [
            ("thrower_start", ["load thrower_start.so", "thrower_alive", "unload"],
             [NO_MODULE, "thrower_start.so loaded", start_threw, "Released " + full("thrower_start"),
              "thrower_alive", NO_MODULE],
             [start_threw, "thrower_start.so failed to start!", "Released " + full("thrower_start")],
             ["orven: " + start_threw]),
            ("thrower_establish", ["load thrower_establish.so", "unload"],
             [NO_MODULE, "thrower_establish.so loaded", establish_threw, "Released " + full("thrower_establish"),
              NO_MODULE],
             [establish_threw, "thrower_establish.so failed to start!", "Released " + full("thrower_establish")],
             ["orven: " + establish_threw]),
            ("thrower", ["load thrower.so", "throw_now", "thrower_alive", "unload"],
             [NO_MODULE, "thrower.so loaded", full("thrower") + ": command threw an exception: thrown from a command",
              "thrower: alive", "thrower: stop", "Released " + full("thrower")],
             ["thrower.so loaded", full("thrower") + ": command threw an exception: thrown from a command",
              "Released " + full("thrower")],
             []),
        ]
        for module, lines, expected, log, stderr in cases:
            with self.subTest(module=module):
                self.copy(module)
                run, console = self.script(*lines)
                self.assertEqual(console, expected)
                self.assertEqual(self.module_log(run), log)
                self.assertEqual(run.log_lines()[-1], "closing orven.log")
                self.assertEqual([line for line in run.stderr.splitlines() if " threw " in line], stderr)

    def test_a_command_that_runs_itself_stops_at_the_nesting_limit(self):
        # Scripts nested as deep as they may go (autoexec.orven and 63 more)
        # still run whole: the bound counts only the lines handlers execute.
        for depth in range(1, 63):
            self.write("nest%d.orven" % depth, "exec nest%d.orven\n" % (depth + 1))
        self.write("nest63.orven", "rec_print the deepest script ran\n")
        self.copy("crasher")
        self.copy("recorder")
        run, console = self.script("load crasher.so", "nest", "load recorder.so", "exec nest1.orven", "unload")
        # Start-up's line "exec autoexec.orven" and 63 that the handler executed.
        self.assertEqual(console[:4], [
            NO_MODULE, "crasher.so loaded", "nest not executed: lines nested 64 deep", "crasher: nest ran 64 deep"])
        self.assertEqual(console[-2:], ["the deepest script ran", self.released("recorder.so")])

    def test_null_pointers_from_a_module(self):
        self.copy("null_caller")
        run, console = self.script("load null_caller.so", "call_nulls", "unload")
        self.assertEqual(console, [
            NO_MODULE, "null_caller.so loaded",
            "registerCommand: no name given",
            "registerBool: no name given",
            "registerShort: no storage given for null_short",
            "registerInt: no storage given for null_int",
            "registerFloat: no storage given for null_float",
            "registerString: no storage given for null_string",
            "",
            "playFile: no file name given",
            "loadAudioFile: no file name given",
            "playSound: no file name given",
            "playSong: no file name given",
            "createLayer: no name given",
            "null_caller: every call returned",
            self.released("null_caller.so")])


class HostServices(ModuleTest):
    def test_the_module_uses_every_service(self):
        self.copy("recorder")
        run, console = self.script(
            "load recorder.so", "rec_print two words", "rec_services",
            "set rec_bool true", "set rec_short 70000", "set rec_int 42", "set rec_float 2.5",
            'set rec_string "in the module"', "rec_show", "rec_exec set rec_int -9", "rec_show",
            "rec_regvar int rec_int", "rec_regcmd set", "rec_unregcmd nothing_here", "rec_unregvar nothing_here",
            "rec_open", "rec_close", "unload")
        self.assertEqual(console[3:], [
            "two words",
            "rec_services: null routines: none",
            "rec_services: every routine returned",
            "rec_bool has been set to 1",
            "rec_short has been set to 70000",
            "rec_int has been set to 42",
            "rec_float has been set to 2.5",
            "rec_string has been set to in the module",
            "rec_show: bool=1 short=4464 int=42 float=2.5 String=in the module",
            "rec_int has been set to -9",
            "rec_exec: back from set rec_int -9",
            "rec_show: bool=1 short=4464 int=-9 float=2.5 String=in the module",
            self.released("recorder.so")])

    def test_what_a_module_leaves_registered_goes_with_it(self):
        self.copy("leaver")
        run, console = self.script(
            "load leaver.so", "set leftvar 3", 'set leftstr "changed by set"', "leftcmd", "unload",
            "leftcmd", "set leftvar 4", "set leftstr gone", "dumpvariables",
            "load leaver.so", "leftcmd", "load leaver.so", "leftcmd", "unload")
        released = self.released("leaver.so")
        self.assertEqual(console, [
            NO_MODULE, "leaver.so loaded", "leftvar has been set to 3", "leftstr has been set to changed by set",
            "leftcmd ran: leftvar=3 leftstr=changed by set", released,
            "leftcmd", "leftvar does not exist", "leftstr does not exist",
            "Registered variables", "====================", "", "Format: <type> - <name>: <value>",
            "int - maxfps: 0", "bool - module_watch: false", "String - resdirectory: " + self.dir + "/", "bool - vsync: false", "",
            NO_MODULE, "leaver.so loaded", "leftcmd ran: leftvar=7 leftstr=kept in the module",
            released, "leaver.so loaded", "leftcmd ran: leftvar=7 leftstr=kept in the module", released])

    def test_only_what_the_module_registered_is_removed(self):
        self.copy("recorder")
        run, console = self.script(
            "load recorder.so", "rec_regcmd extra", "rec_regcmd cls", "rec_regvar int extra_int",
            "rec_regvar bool resdirectory", "extra a b", "unload", "extra", "set extra_int 1", "rec_print x",
            "dumpconsole before.txt", "cls", "dumpvariables")
        self.assertEqual(self.dump(run, "before.txt")[3:], [
            "rec extra command: a b", self.released("recorder.so"), "extra", "extra_int does not exist",
            "rec_print x"])
        # cls is still the host's, and resdirectory its String.
        self.assertEqual(console, [
            "Registered variables", "====================", "", "Format: <type> - <name>: <value>",
            "int - maxfps: 0", "bool - module_watch: false", "String - resdirectory: " + self.dir + "/", "bool - vsync: false", ""])

    def test_loads_and_unloads_asked_for_by_the_module_wait(self):
        # (modules, script lines, console, boot log between command line and Cleanup)
        cases = [
            (["self_unloader"], ["load self_unloader.so", "selfunload", "unload"],
             [NO_MODULE, "self_unloader.so loaded", "self_unloader: still running after asking for unload",
              "self_unloader: stop", "Released self_unloader.so", NO_MODULE],
             ["self_unloader.so loaded", "Released self_unloader.so"]),
            (["self_unloader_start"], ["load self_unloader_start.so", "unload"],
             [NO_MODULE, "self_unloader_start.so loaded", "self_unloader: still running after asking for unload",
              "self_unloader: stop", "Released self_unloader_start.so", NO_MODULE],
             ["self_unloader_start.so loaded", "Released self_unloader_start.so"]),
            (["recorder", "recorder_nokeyboard"],
             ["load recorder.so", "rec_exec load recorder_nokeyboard.so", "unload"],
             [NO_MODULE, "recorder.so loaded", "recorder version 1 started",
              "rec_exec: back from load recorder_nokeyboard.so", "Released recorder.so",
              "recorder_nokeyboard.so loaded", "recorder_nokeyboard version 1 started",
              "Released recorder_nokeyboard.so"],
             ["recorder.so loaded", "Released recorder.so", "recorder_nokeyboard.so loaded",
              "Released recorder_nokeyboard.so"]),
            (["recorder"], ["load recorder.so", 'rec_exec exec inner.orven', "rec_print after"],
             [NO_MODULE, "recorder.so loaded", "recorder version 1 started", "Executing inner.orven",
              "rec_exec: back from exec inner.orven", "Released recorder.so", "rec_print after"],
             ["recorder.so loaded", "Released recorder.so"]),
        ]
        self.write("inner.orven", "unload\n")
        for modules, lines, expected, log in cases:
            with self.subTest(lines=lines):
                for module in modules:
                    self.copy(module)
                run, console = self.script(*lines)
                self.assertEqual(console, [self.with_full_names(line) for line in expected])
                self.assertEqual(self.module_log(run), [self.with_full_names(line) for line in log])


def interface_version():
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "include", "orven", "version.h")) as f:
        return int(re.search(r"#define ORVEN_MODULE_INTERFACE_VERSION (\d+)", f.read()).group(1))


class InterfaceVersion(ModuleTest):
    def test_a_module_built_for_another_interface_is_refused_and_one_without_a_version_loads(self):
        ours = interface_version()
        refusal = "recorder_next_interface.so was built for module interface %d; this ORVEN has interface %d" % (
            ours + 1, ours)
        # (module, console, boot log between command line and Cleanup)
        cases = [
            ("recorder_next_interface",
             [NO_MODULE, refusal, "recorder_next_interface.so failed to load!"],
             ["loadModule: " + refusal, "recorder_next_interface.so failed to load!"]),
            ("bare", [NO_MODULE, "bare.so loaded", "bare module started", "Released bare.so"],
             ["bare.so loaded", "Released bare.so"]),
            ("recorder", [NO_MODULE, "recorder.so loaded", "recorder version 1 started", "Released recorder.so"],
             ["recorder.so loaded", "Released recorder.so"]),
        ]
        for module, console, log in cases:
            with self.subTest(module=module):
                self.copy(module)
                run, lines = self.script("load %s.so" % module, "unload")
                self.assertEqual(lines[:len(console)], [self.with_full_names(line) for line in console])
                self.assertEqual(self.module_log(run), [self.with_full_names(line) for line in log])
        # The refused module's code never ran.
        self.assertNotIn("recorder_next_interface: establishInterface", self.trace())


class Libraries(ModuleTest):
    def test_a_rebuilt_module_runs_its_new_code(self):
        self.copy("recorder", "game.so")
        self.write("autoexec.orven", "\n".join([
            "cls", "load game.so", "rec_signal loaded.flag", "rec_wait replaced.flag", "unload",
            "load game.so", "unload", "dumpconsole dump.txt", "exit"]) + "\n")
        with Orven(self.dir).start() as run:
            run.wait_file("loaded.flag")
            # Rebuilt while the old one is loaded: a new file under the same name.
            self.copy("recorder_v2", "game.so")
            self.write("replaced.flag", "")
            run.returncode = run.wait()
        self.check_clean_exit(run)
        self.assertEqual(self.dump(run), [
            NO_MODULE, "game.so loaded", "recorder version 1 started", "rec_wait: replaced.flag appeared",
            self.released("game.so"), NO_MODULE, "game.so loaded", "recorder_v2 version 2 started",
            self.released("game.so")])

    def test_modules_export_establish_interface_and_no_unique_symbol(self):
        modules = sorted(f for f in os.listdir(MODULE_DIR) if f.endswith(".so"))
        self.assertIn("recorder.so", modules)
        for module in modules:
            with self.subTest(module=module):
                path = os.path.join(MODULE_DIR, module)
                symbols = command(["readelf", "-W", "--dyn-syms", "--syms", path], check=True).stdout
                self.assertNotIn(" UNIQUE ", symbols)
                exported = []
                for line in command(["readelf", "-W", "--dyn-syms", path], check=True).stdout.splitlines():
                    fields = line.split()
                    # Num: Value Size Type Bind Vis Ndx Name
                    if len(fields) >= 8 and fields[6] != "UND" and fields[4] in ("GLOBAL", "WEAK") \
                            and fields[5] == "DEFAULT":
                        exported.append(fields[7].split("@")[0])
                # bare.so and data_establish.so, built without orven_add_module, exports its entry
                # point and whatever instances of the standard library's
                # templates it holds (they keep its default visibility), and,
                # under AddressSanitizer, the ODR indicators of its strong
                # globals. The version script of orven_add_module leaves every
                # other module its entry point (no_establish.so has none) and the
                # interface version the SDK's header gives it, and nothing else.
                if module in ("bare.so", "data_establish.so"):
                    own = sorted(n for n in exported if not STANDARD_LIBRARY.match(n)
                                 and not n.startswith("__odr_asan"))
                    self.assertEqual(own, ["establishInterface"])
                else:
                    # no_establish.so has none, and mangled.so's is a C++ name.
                    entry = [] if module in ("no_establish.so", "mangled.so") else ["establishInterface"]
                    # The live loop's game asks for the host's extensions.
                    if module.startswith("live_game"):
                        entry = ["establishExtensions"] + entry
                    self.assertEqual(sorted(exported), entry + ["orvenModuleInterfaceVersion"])

    def test_a_thousand_load_unload_cycles(self):
        self.copy("recorder")
        cycles = 1000
        self.write("cycles.orven", "load recorder.so\nunload\n" * cycles)
        # The same run without the cycles, to take its start-up and shutdown away.
        self.write("none.orven", "")
        took = {}
        for name in ("none", "cycles"):
            began = time.monotonic()
            # Under the sanitizers every allocation records its stack: give it time.
            run, console = self.script("exec %s.orven" % name, deadline=4 * DEADLINE)
            took[name] = time.monotonic() - began
        self.assertEqual(console.count(self.released("recorder.so")), cycles)
        self.assertEqual(console.count("recorder.so loaded"), cycles)
        self.assertEqual(console.count(NO_MODULE), cycles)
        self.assertEqual(self.trace().count("recorder: stopped"), cycles)
        per_cycle = (took["cycles"] - took["none"]) / cycles
        print("\n%d load/unload cycles: %.3f ms a cycle" % (cycles, per_cycle * 1000))


if __name__ == "__main__":
    unittest.main()
