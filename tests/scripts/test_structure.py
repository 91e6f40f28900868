"""scripts/structure on small trees of its own: what the check names, and the arrows it draws."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "structure")

# A tree whose every include follows the layer order.
CLEAN = {
    "include/orven/device.h": "",
    "platform/window_system.h": '#include "orven/device.h"\n',
    "platform/sdl/window_system.cpp": '#include "platform/window_system.h"\n#include "platform/sdl/keys.h"\n',
    "platform/sdl/keys.h": "",
    "platform/gl/device.cpp": '#include "platform/window_system.h"\n',
    "log/boot_log.h": '#include "platform/window_system.h"\n',
    "console/commands.h": '#include "log/boot_log.h"\n',
    "audio/music.h": "",
    "app/mainloop.h": "",
    "app/mainloop.cpp": '#include "app/mainloop.h"\n#include "console/commands.h"\n#include <vector>\n',
    "app/startup.cpp": '  #  include "console/commands.h"\n',
    "examples/demo/demo.cpp": "#include <orven/device.h>\n",
    "tests/doubles/window_double.h": "",
    "tests/unit/app_test.cpp": '#include "app/mainloop.h"\n#include "platform/sdl/keys.h"\n'
                               '#include "doubles/window_double.h"\n',
    "fuzz/host.h": "",
    "fuzz/lines.cpp": '#include "host.h"\n#include "doubles/window_double.h"\n',
}


def run(files, *args):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        result = subprocess.run([sys.executable, SCRIPT, *args, "--root", root],
                                capture_output=True, text=True)
        return result.returncode, result.stdout


class Check(unittest.TestCase):
    def test_a_tree_in_layer_order_passes(self):
        status, out = run(CLEAN, "check")
        self.assertEqual((status, out), (0, "structure: every include follows the layer order; no circle "
                                            "between folders\n"))

    def test_a_backend_builds_on_another_through_its_seam_header_and_on_common(self):
        seams = {"platform/sdl/sdl_window.h": "", "platform/common/ref_counted.h": "",
                 "platform/gl/device.cpp": '#include "platform/window_system.h"\n#include "platform/sdl/sdl_window.h"\n'
                                           '#include "platform/common/ref_counted.h"\n'}
        status, out = run({**CLEAN, **seams}, "check")
        self.assertEqual((status, out), (0, "structure: every include follows the layer order; no circle "
                                            "between folders\n"))

    def test_each_wrong_include_is_named_with_its_reason(self):
        cases = [
            ("upward", "log/upward.cpp", '#include "audio/music.h"\n',
             'log/upward.cpp:1: #include "audio/music.h": log lies below audio in the layer order'),
            ("platform header upward", "platform/audio.h", '\n#include "audio/music.h"\n',
             'platform/audio.h:2: #include "audio/music.h": '
             "platform/*.h lies below audio in the layer order"),
            ("backend into backend", "platform/gl/window.cpp", '#include "platform/sdl/keys.h"\n',
             'platform/gl/window.cpp:1: #include "platform/sdl/keys.h": one backend includes another '
             "only through its seam header"),
            ("portable into backend", "console/keys.cpp", '#include "platform/sdl/keys.h"\n',
             'console/keys.cpp:1: #include "platform/sdl/keys.h": portable code includes a backend header; '
             "it sees only platform/*.h"),
            ("module past the SDK", "examples/demo/peek.cpp", '#include "console/commands.h"\n',
             'examples/demo/peek.cpp:1: #include "console/commands.h": '
             "examples may include only include/orven"),
            ("test module past the SDK", "tests/modules/peek.cpp", "#include <app/mainloop.h>\n",
             "tests/modules/peek.cpp:1: #include <app/mainloop.h>: "
             "test modules may include only include/orven"),
            ("one level", "bench/host.cpp", '#include "fuzz/host.h"\n',
             'bench/host.cpp:1: #include "fuzz/host.h": bench and fuzz are on one level and include nothing '
             "of each other"),
        ]
        for name, path, text, line in cases:
            with self.subTest(name):
                status, out = run({**CLEAN, path: text}, "check")
                self.assertEqual(status, 1)
                self.assertEqual(out.splitlines()[0], line)
                self.assertEqual(out.splitlines()[-1], "structure: includes against the layer order: 1; "
                                                       "circles between folders: 0")

    def test_a_circle_between_folders_is_named(self):
        files = {**CLEAN, "console/commands.cpp": '#include "graphics/layers.h"\n',
                 "graphics/layers.h": '#include "app/mainloop.h"\n'}
        status, out = run(files, "check")
        self.assertEqual(status, 1)
        self.assertIn("circle between console, graphics, app, "
                      "for one: console -> graphics -> app -> console\n", out)
        self.assertIn('console/commands.cpp:1: #include "graphics/layers.h": '
                      "console lies below graphics", out)
        self.assertIn('graphics/layers.h:1: #include "app/mainloop.h": graphics lies below app', out)
        self.assertTrue(out.endswith("structure: includes against the layer order: 2; "
                                     "circles between folders: 1\n"))

    def test_an_include_outside_the_tree_is_the_systems(self):
        status, _ = run({**CLEAN, "log/boot_log.cpp": '#include "SDL.h"\n#include <console/commands.h>\n'},
                        "check")
        self.assertEqual(status, 1, "an angled include that the tree holds is still the tree's")
        status, _ = run({**CLEAN, "log/boot_log.cpp": '#include "SDL.h"\n#include <string>\n'}, "check")
        self.assertEqual(status, 0)


class Diagram(unittest.TestCase):
    def test_arrows_carry_their_number_of_includes(self):
        status, out = run(CLEAN)
        self.assertEqual(status, 0)
        lines = out.splitlines()
        self.assertEqual(lines[0], "flowchart TD")
        arrows = [line.strip() for line in lines if "-->" in line]
        self.assertEqual(arrows, [
            "platform_headers -->|1| include_orven",
            "platform_sdl -->|1| platform_headers",
            "platform_gl -->|1| platform_headers",
            "log -->|1| platform_headers",
            "console -->|1| log",
            "app -->|2| console",
            "tests -->|1| platform_sdl",
            "tests -->|1| app",
            "fuzz -->|1| tests",
            "examples -->|1| include_orven",
        ])

    def test_the_host_diagram_leaves_the_tests_out(self):
        _, out = run(CLEAN, "--host")
        self.assertNotIn("tests", out)
        self.assertNotIn("fuzz", out)
        self.assertIn("app -->|2| console", out)


if __name__ == "__main__":
    unittest.main()
