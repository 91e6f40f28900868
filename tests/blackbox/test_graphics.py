"""The window, the device, the frame and screenshots, through the real program:
headless on SDL's offscreen driver and in a real window under Xvfb. The painting
module (tests/modules/painter.cpp) draws what a test asks for and takes the
screenshot after a few frames."""

import os
import sys
import unittest

from harness import MODULE_DIR, Bitmap, Orven, ScratchTest, XvfbTest, is_subsequence
CLEAR = (0, 0, 64)
XCLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xclient.py")


def painter():
    return os.path.join(MODULE_DIR, "painter.so")


class Frames(ScratchTest):
    def paint(self, *lines, config="", frames=5):
        """Loads the painter, runs its lines, takes screenshot "shot.bmp" after
        some frames and exits; returns the run and the picture."""
        if config:
            self.write("config.orven", config)
        script = ["load " + painter()] + list(lines) + [
            "paint_after %d screenshot shot.bmp" % frames, "paint_after %d dumpconsole dump.txt" % frames,
            "paint_after %d exit" % frames]
        self.write("autoexec.orven", "\n".join(script) + "\n")
        run = self.run_orven()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("Took screenshot shot.bmp", self.dump(run))
        return run, Bitmap(run.path("shot.bmp"))

    def test_trace_of_a_run_with_frames(self):
        self.paint()
        lines = Orven(self.dir).log_lines()
        self.assertTrue(is_subsequence([
            "CreateWindow()", "Setup_DirectX()", "createDirect3D()",
            "createDirect3D: CreateDevice(Software Vertex Processing)", "createDirect3D: D3DXCreateSprite()",
            "Command line parameters: ", painter() + " loaded", "Mainloop()", "Creating Tics counter", "Cleanup()",
            "Released " + os.path.realpath(painter()), "destroyDirect3D()",
            "destroyDirect3D(): sprite->Release()", "destroyDirect3D(): device->Release()",
            "destroyDirect3D(): direct3d->Release()", "CoUninitialize()", "closing orven.log"], lines), lines)
        self.assertEqual(lines.count("Creating Tics counter"), 1)

    def test_clear_colour_where_nothing_is_drawn(self):
        _, shot = self.paint()
        self.assertEqual((shot.width, shot.height), (640, 480))
        for x, y in ((0, 0), (639, 0), (320, 240), (0, 479), (639, 479)):
            self.assertEqual(shot.pixel(x, y), CLEAR, (x, y))

    def test_text_and_layers_at_the_ends_of_the_ranges_draw_nothing_and_harm_nothing(self):
        run, shot = self.paint("paint_edges")
        self.assertNotIn("runtime error", run.stderr)
        # Where the console's lines leave the scene in view.
        for x, y in [(0, 0), (320, 240), (0, 479), (639, 479)] + [(630, y) for y in range(0, 480, 20)]:
            self.assertEqual(shot.pixel(x, y), CLEAR, (x, y))

    def test_cube_sprite_corner_layer_and_hud_mapping(self):
        points = [(100, 200), (600, 400), (20, 460)]
        _, shot = self.paint("paint_cube", "paint_sprite 20 20", "paint_corner",
                             *("paint_hudpoint %d %d" % p for p in points[:1]))
        # The cube, lit and textured, fills the middle: the two colours of its
        # checker, each brighter on the face turned to the light.
        centre = [shot.pixel(x, y) for x in range(280, 360, 8) for y in range(200, 280, 8)]
        self.assertTrue(all(p != CLEAR for p in centre))
        self.assertGreater(len(set(centre)), 1, "a textured face")
        self.assertEqual(shot.pixel(30, 30), (255, 0, 0), "the sprite at (20, 20), 32 by 32")
        self.assertEqual(shot.pixel(55, 55), CLEAR, "nothing beyond the sprite")
        self.assertEqual(shot.pixel(560, 60), (255, 0, 0), "the corner layer")
        self.assertEqual(shot.pixel(479, 60), CLEAR, "left of the corner layer")
        self.assertEqual(shot.pixel(560, 120), CLEAR, "below the corner layer")
        self.assertEqual(shot.pixel(*points[0]), (0, 255, 0), "pixel (px, py) at (px, -py, 0) in hud")

    def test_hud_mapping_across_the_screen(self):
        for px, py in ((600, 400), (20, 460), (320, 240)):
            with self.subTest(point=(px, py)):
                _, shot = self.paint("paint_hudpoint %d %d" % (px, py))
                self.assertEqual(shot.pixel(px, py), (0, 255, 0))
                self.assertEqual(shot.pixel(px + 6, py), CLEAR)

    def test_screenshot_is_the_back_buffer_size(self):
        _, shot = self.paint("paint_corner", config="screen_dimensions 800 600\nscreen_full false\n")
        self.assertEqual((shot.width, shot.height), (800, 600))
        self.assertEqual(shot.pixel(700, 70), (255, 0, 0), "the corner layer scales with the screen")
        self.assertEqual(shot.pixel(599, 70), CLEAR)

    def test_screenshot_failure_is_reported(self):
        self.write("autoexec.orven", "load %s\nset resdirectory %s/missing/\npaint_after 2 screenshot x.bmp\n"
                   "paint_after 2 set resdirectory %s/\npaint_after 2 screenshot\n"
                   "paint_after 2 dumpconsole dump.txt\npaint_after 2 exit\n" % (painter(), self.dir, self.dir))
        run = self.run_orven()
        lines = self.dump(run)
        self.assertIn("Could not take screenshot x.bmp: cannot write %s/missing/x.bmp" % self.dir, lines)
        self.assertNotIn("Took screenshot x.bmp", lines)
        self.assertEqual(lines[-2:], ["screenshot: Takes a screenshot.", 'Usage: "screenshot <file>"'])


class Window(XvfbTest):
    """A real window under Xvfb: its size and place, closing it, losing focus."""

    def start(self, config="screen_dimensions 800 600\nscreen_full false\n"):
        self.write("config.orven", config)
        run = Orven(self.dir, display=self.x.display).start()
        self.x.answer_box("ORVEN Disclaimer", "Return")
        run.wait_log("Creating Tics counter")
        return run, self.x.wait_window("ORVEN v0.0028")

    def geometry(self, window):
        out = self.x.run("xwininfo", "-id", window).stdout
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def test_window_size_from_config_at_the_top_left(self):
        run, window = self.start()
        self.assertEqual(self.geometry(window), (0, 0, 800, 600))
        self.assertEqual(run.stop(), 0)

    def test_closing_the_window_ends_the_program(self):
        run, window = self.start()
        self.x.run(sys.executable, XCLIENT, "close", window)
        self.assertEqual(run.wait(), 0)
        lines = run.log_lines()
        self.assertTrue(is_subsequence(["Cleanup()", "destroyDirect3D()", "CoUninitialize()",
                                        "closing orven.log"], lines), lines)
        self.assertNotIn("Killing ORVEN - deactivation of ORVEN window not yet supported", lines)

    def test_losing_the_focus_ends_the_program(self):
        run, window = self.start()
        self.x.run(sys.executable, XCLIENT, "steal-focus")
        self.assertEqual(run.wait(), 0)
        lines = run.log_lines()
        self.assertTrue(is_subsequence(["Creating Tics counter",
                                        "Killing ORVEN - deactivation of ORVEN window not yet supported",
                                        "Cleanup()", "CoUninitialize()", "closing orven.log"], lines), lines)


if __name__ == "__main__":
    unittest.main()
