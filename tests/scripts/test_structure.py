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

    def test_the_documents_folder_diagram_must_be_the_trees(self):
        _, drawn = run(CLEAN, "--host")
        document = "# Inside\n\n```mermaid\n{}```\n\nMore.\n"
        status, out = run({**CLEAN, "docs/ARCHITECTURE.md": document.format(drawn)}, "check")
        self.assertEqual((status, out), (0, "structure: every include follows the layer order; no circle "
                                            "between folders\n"))
        # An include more than the diagram shows.
        grown = {**CLEAN, "app/window.cpp": '#include "console/commands.h"\n',
                 "docs/ARCHITECTURE.md": document.format(drawn)}
        status, out = run(grown, "check")
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), [
            "docs/ARCHITECTURE.md:3: the folder diagram is not the tree's: draw it again with "
            "scripts/structure --host",
            "structure: includes against the layer order: 0; circles between folders: 0; the folder diagram "
            "out of date"])

    def test_an_include_outside_the_tree_is_the_systems(self):
        status, _ = run({**CLEAN, "log/boot_log.cpp": '#include "SDL.h"\n#include <console/commands.h>\n'},
                        "check")
        self.assertEqual(status, 1, "an angled include that the tree holds is still the tree's")
        status, _ = run({**CLEAN, "log/boot_log.cpp": '#include "SDL.h"\n#include <string>\n'}, "check")
        self.assertEqual(status, 0)


# A tree whose every process-wide object is named in the table and the opening
# comment; what is not one (constants, functions, members, what comments say,
# the SDK's, a backend's, the tests') is not.
GLOBALS_ROWS = [
    "| `run_clock` | the run's clock | platform/clock.h | platform/clock.h | | |",
    "| `console_visible`, `on_typed_line` | the console's state | console/focus.h | console/focus.cpp; "
    "console/focus.h (`inline`) | | |",
    "| `depth` | how deep | console/focus.h | console/focus.cpp | | |",
    "| `frame_clock`, `frame_view`, `banner` | the clock, a view, a text | app/mainloop.h | app/mainloop.cpp | | |",
]


GLOBALS_NAMED = "frame_clock frame_view banner console_visible on_typed_line depth run_clock"


def globals_tree(rows=GLOBALS_ROWS, comment=GLOBALS_NAMED, **files):
    table = "\n".join(["| name | what it is | declared in | defined in | set by | read by |",
                       "|---|---|---|---|---|---|"] + rows)
    return {
        "docs/ARCHITECTURE.md": f"# Inside\n\n## The process-wide objects\n\n{table}\n\n## Elsewhere\n\n"
                                "| `not_an_object` | in another section | app/mainloop.h |\n",
        "app/globals.cpp": f"// Every one: {comment}\n#include \"app/mainloop.h\"\n// segment\n",
        "platform/clock.h": "inline Clock run_clock;\ninline constexpr int rate = 30;\n"
                            "inline int64_t now() {\n    return 0;\n}\n",
        "platform/gl/device.h": "extern int backend_value;\n",
        "include/orven/sdk.h": "extern int sdk_value;\n",
        "tests/doubles/window_double.h": "extern int double_value;\n",
        "console/focus.h": "// Opened by F12; extern bool commented_out;\n/* extern bool nor_this; */\nextern bool console_visible;\n"
                           "void openConsole();\nextern void closeConsole(int how);\n"
                           "inline void (*on_typed_line)(const std::string& line) = nullptr;\n"
                           "struct Focus {\n    inline static int members = 0;\n    int field;\n};\n"
                           "namespace platform {\nextern int depth;\n}\n",
        "app/mainloop.h": "struct FrameClock {\n    float frame_time = 0;\n};\nextern FrameClock frame_clock;\n"
                          "extern const float& frame_view;\ninline Log& operator<<(Log& log, int) {\n    return log;\n}\n"
                          'extern const char banner[]; // "extern int in_a_comment;"\n',
        # The definitions: at namespace scope, not extern; what a function
        # body or an initialiser names is no definition.
        "console/focus.cpp": "#include \"console/focus.h\"\n\nbool console_visible = false;\n"
                             "extern int elsewhere;\nvoid openConsole() {\n    bool depth = true;\n"
                             "    console_visible = depth;\n}\nnamespace platform {\nint depth = 0;\n}\n",
        "app/mainloop.cpp": "FrameClock frame_clock;\nconst char banner[] = \"v1\";\n"
                            "constinit const float& frame_view = frame_clock.frame_time;\n",
        **files,
    }


class Globals(unittest.TestCase):
    def test_a_tree_whose_every_object_is_named_passes(self):
        status, out = run(globals_tree(), "globals")
        self.assertEqual((status, out), (0, "structure: docs/ARCHITECTURE.md and app/globals.cpp name the 7 "
                                            "process-wide objects the headers declare\n"))

    def test_each_object_named_in_too_few_places_or_too_many_is_named(self):
        segment = {"audio/music.h": "#include <cstdint>\n\nextern Segment* segment;\n",
                   "audio/music.cpp": "Segment* segment = nullptr;\n"}
        segment_row = "| `segment` | the song | audio/music.h | audio/music.cpp | | |"
        cases = [
            ("not in the table", globals_tree(comment=GLOBALS_NAMED + " segment", **segment),
             "audio/music.h:3: `segment`: the table of process-wide objects (docs/ARCHITECTURE.md) "
             "does not name it"),
            ("not in the opening comment", globals_tree(rows=GLOBALS_ROWS + [segment_row], **segment),
             "audio/music.h:3: `segment`: the opening comment of app/globals.cpp does not name it"),
            ("in the table, declared nowhere", globals_tree(rows=GLOBALS_ROWS + [segment_row]),
             "docs/ARCHITECTURE.md:11: `segment`: no product header declares it"),
            ("declared only in a backend", globals_tree(rows=GLOBALS_ROWS + [
                "| `backend_value` | | platform/gl/device.h | | | |"]),
             "docs/ARCHITECTURE.md:11: `backend_value`: no product header declares it"),
            ("in the wrong header", globals_tree(rows=[row.replace("| console/focus.h", "| app/mainloop.h")
                                                       if "`depth`" in row else row for row in GLOBALS_ROWS]),
             "docs/ARCHITECTURE.md:9: `depth`: declared in console/focus.h, which its row does not name"),
            ("defined nowhere", globals_tree(**{"app/mainloop.cpp": "FrameClock frame_clock;\n"
                                                "const char banner[] = \"v1\";\nvoid f() {\n"
                                                "    const float& frame_view = 0;\n}\n"}),
             "app/mainloop.h:5: `frame_view`: no product source defines it"),
            ("defined twice", globals_tree(**{"app/window.cpp": "const char banner[] = \"v2\";\n"}),
             "app/mainloop.h:9: `banner`: defined in app/mainloop.cpp and app/window.cpp"),
            ("defined in another subsystem",
             globals_tree(rows=[row.replace("console/focus.cpp", "app/startup.cpp") if "`depth`" in row else row
                                for row in GLOBALS_ROWS],
                          **{"console/focus.cpp": "bool console_visible = false;\nnamespace platform {\n}\n",
                             "app/startup.cpp": "namespace platform {\nint depth = 0;\n}\n"}),
             "console/focus.h:12: `depth`: defined in app/startup.cpp, neither in its own subsystem nor in "
             "app/globals.cpp"),
            ("defined elsewhere than its row says",
             globals_tree(rows=[row.replace("console/focus.cpp", "app/globals.cpp") if "`depth`" in row else row
                                for row in GLOBALS_ROWS]),
             "docs/ARCHITECTURE.md:9: `depth`: defined in console/focus.cpp, which its row does not name"),
        ]
        for name, files, line in cases:
            with self.subTest(name):
                status, out = run(files, "globals")
                self.assertEqual(status, 1)
                self.assertEqual(out.splitlines(), [line, "structure: faults in the list of process-wide "
                                                          "objects: 1"])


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
