"""The demo game, loaded the way scripts/demo loads it, and played with keys."""

import os
import shutil
import unittest

from harness import Orven, ScratchTest, XvfbTest, wait_until

DEMO = os.environ.get("ORVEN_DEMO", "")


class Demo(ScratchTest):
    def test_the_demo_loads_registers_and_unloads_cleanly(self):
        self.assertTrue(os.path.exists(DEMO), "ORVEN_DEMO names the built demo module")
        shutil.copy(DEMO, os.path.join(self.dir, "demo.so"))
        self.write("autoexec.orven", "load demo.so\ncls\ndumpvariables\ndemo_reset\nset demo_speed 2.5\n"
                   "unload\ndumpvariables\ndumpcommands\ndumpconsole dump.txt\nexit\n")
        run = self.run_orven()
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = self.dump(run)
        self.assertEqual(lines[:12], [
            "Registered variables", "====================", "", "Format: <type> - <name>: <value>",
            "bool - demo_music: true", "int - demo_score: 0", "float - demo_speed:  6.000", "int - maxfps: 0",
            "bool - module_watch: false", "String - resdirectory: " + self.dir_real + "/", "bool - vsync: false", ""])
        self.assertEqual(lines[12], "demo_speed has been set to 2.5")
        self.assertEqual(lines[13], "Released " + os.path.join(self.dir_real, "demo.so"))
        # What the game registered went with it.
        self.assertNotIn("bool - demo_music: true", lines[14:])
        self.assertNotIn("demo_reset", lines[14:])
        self.assertIn("demo.so loaded", run.log_lines())
        for sound in ("demo_chime.wav", "demo_song.wav"):
            with open(run.path(sound), "rb") as f:
                self.assertEqual(f.read(4), b"RIFF")


class Recorded(ScratchTest):
    """The short game of Gem Run kept in examples/demo/recorded: its record,
    the settings it was played with and the picture it ended with."""

    KEPT = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "demo", "recorded")

    def test_the_kept_recording_replays_to_the_picture_it_ended_with(self):
        self.assertTrue(os.path.exists(DEMO), "ORVEN_DEMO names the built demo module")
        for name in os.listdir(self.KEPT):
            shutil.copy(os.path.join(self.KEPT, name), self.dir)
        shutil.copy(DEMO, os.path.join(self.dir, "demo.so"))
        # The record names the build it was made with; this one may be another.
        run = self.run_orven("--headless", "--replay", "gem-run.rec", "--replay-any", "--screenshot",
                             "replayed.bmp", "--compare", "gem-run.bmp", "load", "./demo.so")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("no longer follows the record", run.stderr)


class Playing(XvfbTest):
    """Gem Run in a 640 by 480 window at the screen's top left, played with
    keys typed by xdotool and watched on the screen."""

    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(DEMO), "ORVEN_DEMO names the built demo module")
        shutil.copy(DEMO, os.path.join(self.dir, "demo.so"))
        self.write("config.orven", "screen_full 0\n")
        self.write("autoexec.orven", "load demo.so\n")
        self.run = Orven(self.dir, display=self.x.display).start()
        self.x.answer_box("ORVEN Disclaimer", "Return")
        self.run.wait_log("demo.so loaded")
        window = self.x.wait_window("ORVEN v0.0028")
        self.x.run("xdotool", "windowfocus", "--sync", window)

    def tearDown(self):
        self.run.kill()
        super().tearDown()

    def key(self, *names):
        self.x.run("xdotool", "key", "--delay", "20", *names)

    def hud_shows(self, x0, x1):
        """Whether the white first line of the game's text is lit between x0
        and x1 (its rows are 28 to 46; the scene there is the dark sky)."""
        _, _, pixel = self.x.image()
        return any(min(pixel(x, y)) > 200 for x in range(x0, x1, 2) for y in range(28, 46))

    # "GEM RUN   score 0" ends at 197; "   (paused: P)" follows while paused.
    def playing(self):
        return self.hud_shows(44, 107) and not self.hud_shows(220, 330)

    def paused(self):
        return self.hud_shows(44, 107) and self.hud_shows(220, 330)

    def scene(self):
        """The picture between the console's title and its first lines: the
        game's text, the field and the map."""
        _, _, pixel = self.x.image()
        return [pixel(x, y) for y in range(20, 290) for x in range(640)]

    def console_shown(self):
        """Whether the console's yellow lines are on the screen."""
        _, _, pixel = self.x.image()
        return any(r > 200 and g > 200 and b < 100 for r, g, b in
                   (pixel(x, y) for x in range(0, 200, 2) for y in range(298, 440, 2)))

    def assert_quits(self):
        self.assertEqual(self.run.wait(), 0, self.run.stderr[-4000:])

    def test_p_pauses_the_game_and_p_again_goes_on(self):
        wait_until(self.playing, "the game to be playing")
        self.key("p")
        wait_until(self.paused, "the game to show it is paused")
        self.key("p")
        wait_until(self.playing, "the game to go on after P again")
        going_on = self.scene()
        wait_until(lambda: self.scene() != going_on, "the gems to turn")
        self.key("Escape")
        self.assert_quits()

    def test_escape_quits_while_paused(self):
        wait_until(self.playing, "the game to be playing")
        self.key("p")
        wait_until(self.paused, "the game to show it is paused")
        self.key("Escape")
        self.assert_quits()

    def test_f12_opens_the_console_while_paused(self):
        wait_until(self.playing, "the game to be playing")
        self.key("p")
        wait_until(self.paused, "the game to show it is paused")
        self.key("F12")
        self.x.run("xdotool", "type", "--delay", "20", "quit")
        self.key("Return")
        self.assert_quits()

    def test_the_paused_game_stands_still_while_the_console_comes_and_goes(self):
        # Each F12 is read on a tick: the second picture is drawn two ticks or
        # more after the first, and a game going on would have turned its gems.
        wait_until(self.playing, "the game to be playing")
        self.key("p")
        wait_until(self.paused, "the game to show it is paused")
        before = self.scene()
        self.key("F12")
        wait_until(self.console_shown, "the console to open")
        self.key("F12")
        wait_until(lambda: not self.console_shown(), "the console to close")
        self.assertTrue(self.scene() == before, "the paused game moved")
        self.key("Escape")
        self.assert_quits()


if __name__ == "__main__":
    unittest.main()
