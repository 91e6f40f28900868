"""The sound, media and image libraries are opened when ORVEN first needs them,
not linked: the binary does not name them, and a run where one cannot be used
(an empty library of the same name first on LD_LIBRARY_PATH) goes on without
that feature, as with no sound device, no GStreamer or an unreadable image."""

import os
import shutil
import unittest

from harness import ORVEN, ScratchTest, command
from test_sdk import write_bmp

EMPTY_LIBRARY = os.environ.get("ORVEN_EMPTY_LIBRARY", "")

MIXER = ["libSDL2_mixer-2.0.so.0"]
MEDIA = ["libgstreamer-1.0.so.0", "libgstpbutils-1.0.so.0", "libgstvideo-1.0.so.0"]
IMAGE = ["libSDL2_image-2.0.so.0"]
E_FAIL = -2147467259


class Linked(unittest.TestCase):
    def test_the_binary_links_no_sound_media_or_image_library(self):
        dynamic = command(["readelf", "-d", ORVEN], check=True).stdout
        needed = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
        self.assertIn("libSDL2-2.0.so.0", needed)
        for prefix in ("libSDL2_mixer", "libSDL2_image", "libgst", "libglib", "libgobject", "libfluidsynth"):
            self.assertEqual([n for n in needed if n.startswith(prefix)], [], prefix)


class Unusable(ScratchTest):
    """Each run has SDL's dummy sound driver, so that only the library can be
    what fails."""

    def setUp(self):
        super().setUp()
        if not EMPTY_LIBRARY:
            self.fail("ORVEN_EMPTY_LIBRARY is not set")
        self.libraries = os.path.join(self.dir, "libraries")

    def run_without(self, names):
        shutil.rmtree(self.libraries, ignore_errors=True)
        os.mkdir(self.libraries)
        for name in names:
            shutil.copy(EMPTY_LIBRARY, os.path.join(self.libraries, name))
        run = self.run_orven("--headless", env={"SDL_AUDIODRIVER": "dummy", "LD_LIBRARY_PATH": self.libraries})
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        lines = run.log_lines()
        self.assertEqual(lines[-1], "closing orven.log")
        return run, lines

    def test_sound_without_its_library_is_as_without_a_device(self):
        self.write("autoexec.orven", "playsound missing.wav\nexit\n")
        for names, opened in (([], True), (MIXER, False), (MEDIA + IMAGE, True)):
            with self.subTest(unusable=names):
                run, lines = self.run_without(names)
                self.assertEqual("createDirectMusic: CreateStandardAudioPath()" in lines, opened)
                self.assertEqual("createDirectMusic: InitAudio() Unsuccessful" in lines, not opened)
                self.assertEqual("no audio device (Unsuccessful): running silent" in run.stderr, not opened)

    def test_media_without_its_libraries_plays_nothing_and_orven_runs_on(self):
        self.write("clip.wav", "not played")
        self.write("autoexec.orven", "playfile clip.wav\ndumpconsole console.txt\nexit\n")
        run, lines = self.run_without(MEDIA)
        self.assertIn("createDirectMusic: CreateStandardAudioPath()", lines)
        self.assertEqual(self.dump(run, "console.txt")[-1], "Executing autoexec.orven")

    def test_a_texture_without_the_image_library_fails_as_an_unreadable_file(self):
        write_bmp(os.path.join(self.dir, "tile.bmp"), 16, 16, lambda x, y: (255, 0, 0))
        self.write("autoexec.orven", "cls\nload %s\ndumpconsole console.txt\nexit\n" % self.module_path("sdk_user"))
        for names, loaded in (([], "texture 0 (16x16)"), (IMAGE, "texture %d (0x0)" % E_FAIL)):
            with self.subTest(unusable=names):
                run, _ = self.run_without(names)
                self.assertIn("sdk_user: %s, sprite 0" % loaded, self.dump(run, "console.txt"))


if __name__ == "__main__":
    unittest.main()
