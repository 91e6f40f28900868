"""The demo game, loaded the way scripts/demo loads it."""

import os
import shutil
import unittest

from harness import ScratchTest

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
        self.assertEqual(lines[:11], [
            "Registered variables", "====================", "", "Format: <type> - <name>: <value>",
            "bool - demo_music: true", "int - demo_score: 0", "float - demo_speed:  6.000", "int - maxfps: 0",
            "String - resdirectory: " + self.dir_real + "/", "bool - vsync: false", ""])
        self.assertEqual(lines[11], "demo_speed has been set to 2.5")
        self.assertEqual(lines[12], "Released " + os.path.join(self.dir_real, "demo.so"))
        # What the game registered went with it.
        self.assertNotIn("bool - demo_music: true", lines[13:])
        self.assertNotIn("demo_reset", lines[13:])
        self.assertIn("demo.so loaded", run.log_lines())
        for sound in ("demo_chime.wav", "demo_song.wav"):
            with open(run.path(sound), "rb") as f:
                self.assertEqual(f.read(4), b"RIFF")


if __name__ == "__main__":
    unittest.main()
