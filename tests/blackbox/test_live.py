"""The live loop, as a game programmer uses it: ORVEN runs a module with
--watch while the tests "rebuild" it (the versions of one game, built ahead in
tests/modules/live_game.cpp, put over the file the way a build does: renamed
over it or rewritten in place), and talk to the running ORVEN with
`orven --send`. Every wait is for a condition: a reply, a log line."""

import os
import shutil
import signal
import socket
import unittest

from harness import DEADLINE, MODULE_DIR, ORVEN, Orven, ScratchTest, command, read_lines, wait_until


def version(n):
    return os.path.join(MODULE_DIR, {1: "live_game_v1", 2: "live_game_v2", 3: "live_game_v3",
                                     4: "live_game_crash", 5: "live_game_resized",
                                     6: "live_game_retyped", 7: "live_game_host_fault",
                                     8: "live_game_start_throws", 9: "unresolved"}[n] + ".so")


class LiveTest(ScratchTest):
    def setUp(self):
        super().setUp()
        # The control sockets of this test's ORVEN alone.
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env = {"XDG_RUNTIME_DIR": self.runtime}
        self.game = os.path.join(self.dir, "game.so")
        self.run = None

    def tearDown(self):
        if self.run is not None:
            self.run.kill()
        super().tearDown()

    def start(self, *args, fatal=False):
        """Starts ORVEN on version 1 of the game; with `fatal`, a fault ends it
        by the signal's own action, without the sanitizers' report after
        ORVEN's last lines."""
        shutil.copy(version(1), self.game)
        env = dict(self.env)
        if fatal:
            asan = os.environ.get("ASAN_OPTIONS", "")
            env["ASAN_OPTIONS"] = asan + (":" if asan else "") + "handle_segv=0"
        self.run = Orven(self.dir, list(args) + ["load", "./game.so"], env=env).start()
        self.run.wait_log("Creating Tics counter")
        self.wait_reply("live_version", "live_game version 1")

    def send(self, line, env=None, **kw):
        """Runs `orven --send LINE` in the scratch directory; returns the
        finished client."""
        return command([ORVEN, "--send", line], cwd=self.dir, env=dict(os.environ, **(env or self.env)), **kw)

    def reply(self, line):
        client = self.send(line)
        self.assertEqual(client.returncode, 0, client.stderr)
        return client.stdout.splitlines()

    def wait_reply(self, line, expected):
        return wait_until(lambda: expected in self.reply(line), "%r to answer %r" % (line, expected))

    def rename_over(self, n):
        shutil.copy(version(n), self.game + ".new")
        os.rename(self.game + ".new", self.game)

    def rewrite(self, n):
        with open(version(n), "rb") as source, open(self.game, "r+b") as target:
            data = source.read()
            target.truncate(0)
            target.write(data)

    def reloads(self):
        return self.run.log_lines().count(os.path.realpath(self.game) + " changed: reloading")

    def quit(self):
        self.send("quit")
        self.assertEqual(self.run.wait(), 0, self.run.stderr[-3000:])


class Reload(LiveTest):
    def test_reload_loads_the_same_path_again_as_load_would(self):
        self.write("none.orven", "")
        self.run = Orven(self.dir, ["exec", "none.orven"], env=self.env).start()
        self.run.wait_log("Creating Tics counter")
        self.assertEqual(self.reply("reload"), ["There is currently no library loaded"])
        self.quit()
        os.remove(self.run.path("orven.log"))
        self.start()
        self.assertEqual(self.reply("reload"), ["Released " + os.path.realpath(self.game),
                                                "./game.so loaded", "live_game version 1 started"])
        self.assertEqual(self.reply("live_count"), ["live_game starts 2"])
        self.quit()

    def test_a_rebuild_by_rename_or_in_place_reloads_it_with_its_state(self):
        self.start("--watch")
        self.reply("set live_int 42")
        self.reply("set live_short 7")
        self.reply("set live_bool true")
        self.reply("set live_float 2.5")
        self.reply("set live_string kept")
        self.rename_over(2)
        self.wait_reply("live_version", "live_game version 2")
        self.rewrite(3)
        self.wait_reply("live_version", "live_game version 3")
        self.rename_over(2)
        self.wait_reply("live_version", "live_game version 2")
        self.assertEqual(self.reloads(), 3)
        # The kept block counted every start; the variables kept their values.
        self.assertEqual(self.reply("live_count"), ["live_game starts 4"])
        variables = self.reply("dumpvariables")
        for line in ("int - live_int: 42", "short - live_short: 7", "bool - live_bool: true",
                     "float - live_float:  2.500", "String - live_string: kept"):
            self.assertIn(line, variables)
        # A block asked for with another size starts afresh; a variable of
        # another type is not carried, the others are.
        self.rename_over(5)
        self.wait_reply("live_version", "live_game version 5")
        self.assertEqual(self.reply("live_count"), ["live_game starts 1"])
        self.rename_over(6)
        self.wait_reply("live_version", "live_game version 6")
        variables = self.reply("dumpvariables")
        self.assertIn("float - live_int:  0.000", variables)
        self.assertIn("short - live_short: 7", variables)
        self.quit()

    def test_module_watch_is_a_variable_and_off_by_default(self):
        self.start()
        self.rename_over(2)
        # Without the watch, a rebuild changes nothing until `reload`.
        self.assertIn("bool - module_watch: false", self.reply("dumpvariables"))
        self.assertEqual(self.reply("live_version"), ["live_game version 1"])
        self.reply("set module_watch true")
        self.rename_over(3)
        self.wait_reply("live_version", "live_game version 3")
        self.quit()


class Writes(LiveTest):
    def test_a_burst_of_writes_gives_one_reload(self):
        self.start("--watch")
        # Stopped, ORVEN sees the whole burst at its next look.
        self.run.process.send_signal(signal.SIGSTOP)
        try:
            for n in (2, 3, 2, 3):
                self.rename_over(n)
                self.rewrite(n)
        finally:
            self.run.process.send_signal(signal.SIGCONT)
        self.wait_reply("live_version", "live_game version 3")
        self.reply("live_count")  # a frame or more later: no second reload came
        self.assertEqual(self.reloads(), 1)
        self.quit()

    def test_a_half_written_file_is_never_loaded(self):
        self.start("--watch")
        with open(version(2), "rb") as f:
            data = f.read()
        # Its headers written, not its code (the debugging sections at its end
        # are no part of what the loader maps): still open for writing,
        # nothing happens, however long it takes.
        with open(self.game, "r+b") as target:
            target.truncate(0)
            target.write(data[:4096])
            target.flush()
            self.reply("live_count")
            self.reply("live_count")
            self.assertEqual(self.reloads(), 0)
            self.assertEqual(self.reply("live_version"), ["live_game version 1"])
        # Closed while cut short: said, and not loaded.
        wait_until(lambda: any(line.startswith(os.path.realpath(self.game) + " changed, but is no whole module yet")
                               for line in self.run.log_lines()), "the cut file to be noticed")
        self.assertEqual(self.reply("live_version"), ["live_game version 1"])
        self.rewrite(2)
        self.wait_reply("live_version", "live_game version 2")
        self.assertEqual(self.reloads(), 1)
        self.quit()

    def test_a_deleted_file_leaves_the_module_running_and_watched(self):
        self.start("--watch")
        os.remove(self.game)
        self.run.wait_log(os.path.realpath(self.game) +
                          " removed: the module goes on running, and the file is watched for its return")
        self.assertEqual(self.reply("live_version"), ["live_game version 1"])
        self.rename_over(2)
        self.wait_reply("live_version", "live_game version 2")
        self.quit()


class Rollback(LiveTest):
    def test_a_build_that_faults_goes_back_to_the_last_good_one(self):
        self.start("--watch")
        self.reply("set live_int 42")
        self.rename_over(2)
        self.wait_reply("live_version", "live_game version 2")
        self.rename_over(4)  # dereferences null in its third tick
        line = os.path.realpath(self.game) + ": tick faulted (SIGSEGV): back to its previous copy"
        self.run.wait_log(line)
        self.assertEqual(self.reply("live_version"), ["live_game version 2"])
        self.assertIn("int - live_int: 42", self.reply("dumpvariables"))
        # The broken file is not loaded again until it changes; the fixed build is.
        self.reply("live_count")
        self.assertEqual(self.reloads(), 2)
        self.rename_over(3)
        self.wait_reply("live_version", "live_game version 3")
        self.assertIn("int - live_int: 42", self.reply("dumpvariables"))
        self.quit()
        self.assertIn(line, self.run.stderr)

    def test_a_build_that_throws_from_start_or_does_not_load_goes_back_too(self):
        self.start("--watch")
        self.rename_over(2)
        self.wait_reply("live_version", "live_game version 2")
        for n, why in ((8, "start threw"), (9, "the new copy failed to load")):
            with self.subTest(why=why):
                self.rename_over(n)
                self.run.wait_log(os.path.realpath(self.game) + ": %s: back to its previous copy" % why)
                self.assertEqual(self.reply("live_version"), ["live_game version 2"])
        self.quit()

    def test_outside_the_live_loop_a_fault_still_ends_orven(self):
        self.start(fatal=True)
        self.rename_over(4)
        self.send("reload")
        self.assertEqual(self.run.wait(), -signal.SIGSEGV)
        lines = self.run.log_lines()
        self.assertEqual(lines[-2:], ["Fatal signal SIGSEGV in module %s, entry tick" % os.path.realpath(self.game),
                                      "closing orven.log"])

    def test_a_fault_in_the_hosts_code_is_never_taken_back(self):
        self.start("--watch", fatal=True)
        self.rename_over(2)
        self.wait_reply("live_version", "live_game version 2")
        self.rename_over(7)  # hands consolePrint a bad pointer: the host's code faults
        self.assertEqual(self.run.wait(), -signal.SIGSEGV)
        lines = self.run.log_lines()
        self.assertEqual(lines[-2:], ["Fatal signal SIGSEGV in module %s, entry tick" % os.path.realpath(self.game),
                                      "closing orven.log"])
        self.assertNotIn("back to its previous copy", self.run.log_text())


class Send(LiveTest):
    def test_no_orven_is_an_error(self):
        client = self.send("live_version")
        self.assertEqual(client.returncode, 1)
        self.assertEqual(client.stdout, "")
        self.assertEqual(client.stderr.strip(), "orven: no running ORVEN of this user was started in %s"
                         % self.dir_real)

    def test_lines_run_as_typed_and_enter_the_history(self):
        self.start()
        self.assertEqual(self.reply("set live_int 3"), ["live_int has been set to 3"])
        self.assertEqual(self.reply("an unknown line"), ["an unknown line"])
        # By process, from anywhere.
        other = command([ORVEN, "--send", "live_version", "--to", str(self.run.process.pid)], cwd="/",
                        env=dict(os.environ, **self.env))
        self.assertEqual(other.stdout.splitlines(), ["live_game version 1"], other.stderr)
        self.reply("dumpconsole dump.txt")
        self.run.wait_file("dump.txt")
        self.reply("quit")
        self.assertEqual(self.run.wait(), 0)
        # The history holds the lines as typed lines do: `clrbuff` aside, Up
        # would offer them. The console shows each line's echo and output.
        dump = read_lines(os.path.join(self.dir, "dump.txt"))
        self.assertIn("live_int has been set to 3", dump)
        self.assertIn("an unknown line", dump)

    def test_garbage_oversized_and_broken_connections_harm_nothing(self):
        self.start()
        path = os.path.join(self.runtime, "orven", "%d.sock" % self.run.process.pid)

        def exchange(data, close_early=False):
            s = socket.socket(socket.AF_UNIX)
            s.settimeout(DEADLINE)
            s.connect(path)
            try:
                s.sendall(data)
                if close_early:
                    s.close()
                    return b""
                s.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # refused while still sending
            reply = b""
            try:
                while True:
                    part = s.recv(65536)
                    if not part:
                        break
                    reply += part
            except OSError:
                pass
            finally:
                s.close()
            return reply

        self.assertEqual(exchange(b"live_version\0 and more\n"), b"orven: line refused: it holds a NUL byte\n")
        self.assertIn(exchange(b"x" * (10 * 1024 * 1024)),
                      (b"", b"orven: line refused: longer than 4096 bytes\n"))
        exchange(b"live_ver", close_early=True)
        exchange(b"\xff\xfe\x01binary\n")
        self.assertEqual(self.reply("live_version"), ["live_game version 1"])
        self.quit()

    @unittest.skipIf(os.geteuid() != 0, "needs root, to run a client as another user")
    def test_another_users_line_is_refused(self):
        self.start()
        nobody = 65534

        def as_nobody():
            os.setgid(nobody)
            os.setuid(nobody)
        # The socket's directory keeps others out; opened to them, the socket
        # itself still takes no line from another user.
        client = self.send("set live_int 9", preexec_fn=as_nobody)
        self.assertEqual(client.returncode, 1)
        os.chmod(self.dir, 0o755)
        os.chmod(self.runtime, 0o755)
        os.chmod(os.path.join(self.runtime, "orven"), 0o755)
        sock = os.path.join(self.runtime, "orven", "%d.sock" % self.run.process.pid)
        os.chmod(sock, 0o777)
        script = ("import socket; s = socket.socket(socket.AF_UNIX); s.connect(%r); "
                  "s.sendall(b'set live_int 9\\n'); s.shutdown(socket.SHUT_WR)\n"
                  "try:\n    print(repr(s.recv(100)))\nexcept ConnectionResetError:\n    print(repr(b''))" % sock)
        raw = command(["python3", "-c", script], preexec_fn=as_nobody)
        self.assertEqual(raw.stdout.strip(), "b''", raw.stderr)
        # A directory others may enter is no place for this user's socket.
        self.assertEqual(self.send("live_version").returncode, 1)
        os.chmod(os.path.join(self.runtime, "orven"), 0o700)
        self.assertIn("int - live_int: 0", self.reply("dumpvariables"))
        self.quit()


if __name__ == "__main__":
    unittest.main()
