"""The console's font on machines with other fonts: ORVEN headless, each time
with a fontconfig file of the test's own, and the console's title read from
the screenshot. Whatever face a machine's "monospace" is, and whether or not
it has DejaVu Sans Mono, the title's letters are legible: as tall and about as
wide as DejaVu Sans Mono's, and each unlike the others."""

import os
import tempfile
import unittest

from harness import Bitmap, ScratchTest

DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu"
DEJAVU_SANS_MONO = os.path.join(DEJAVU_DIR, "DejaVuSansMono.ttf")
DEJAVU_SANS = os.path.join(DEJAVU_DIR, "DejaVuSans.ttf")

# Faces a machine's "monospace" often is, with the Debian package that has
# each (scripts/setup --tests installs them).
FACES = [
    ("Noto Sans Mono", "fonts-noto-mono", "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf"),
    ("Noto Mono", "fonts-noto-mono", "/usr/share/fonts/truetype/noto/NotoMono-Regular.ttf"),
    ("Liberation Mono", "fonts-liberation2", "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"),
    ("FreeMono", "fonts-freefont-ttf", "/usr/share/fonts/truetype/freefont/FreeMono.ttf"),
]

CELL = (9, 18)
TITLE = "ORVEN"  # the title's first letters, from the left edge of the top line


class ConsoleFont(ScratchTest):
    def run_with_fonts(self, files, monospace=None):
        """Runs ORVEN for a few frames knowing only the face files given (each
        in a folder of its own), "monospace" preferring the family named;
        returns the face the log names (the file, not its link) and the title's
        cells."""
        dirs, links = [], {}
        fonts = tempfile.mkdtemp(prefix="fonts-", dir=self.dir)
        for i, file in enumerate(files):
            folder = os.path.join(fonts, str(i))
            os.mkdir(folder)
            links[os.path.join(folder, os.path.basename(file))] = file
            os.symlink(file, os.path.join(folder, os.path.basename(file)))
            dirs.append(folder)
        alias = ""
        if monospace is not None:
            alias = ('  <alias binding="strong"><family>monospace</family>'
                     "<prefer><family>%s</family></prefer></alias>\n" % monospace)
        config = self.write(os.path.join(fonts, "fonts.conf"), '<?xml version="1.0"?>\n<fontconfig>\n%s  <cachedir>%s</cachedir>\n%s'
                            "</fontconfig>\n" % ("".join("  <dir>%s</dir>\n" % d for d in dirs),
                                                 os.path.join(fonts, "cache"), alias))
        self.write("quiet.orven", "")
        run = self.run_orven("--headless", "--frames", "3", "--screenshot", "shot.bmp", "exec", "quiet.orven",
                             env={"FONTCONFIG_FILE": config})
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        faces = [line for line in run.log_lines() if line.startswith("createFont: ") and
                 line != "createFont: D3DXCreateFont()"]
        self.assertEqual(len(faces), 1, run.log_lines())
        face = faces[0]
        for link, file in links.items():
            face = face.replace(link, file)
        return face, self.title_cells(Bitmap(run.path("shot.bmp")))

    @staticmethod
    def title_cells(shot):
        """The title's first cells: each a tuple of rows, True where inked."""
        background = shot.pixel(shot.width - 1, 1)

        def inked(x, y):
            return sum(abs(a - b) for a, b in zip(shot.pixel(x, y), background)) > 120
        width, height = CELL
        return [tuple(tuple(inked(i * width + x, y) for x in range(width)) for y in range(height))
                for i in range(len(TITLE))]

    @staticmethod
    def ink(cell):
        """The height and width of the cell's ink."""
        rows = [y for y, row in enumerate(cell) if any(row)]
        columns = [x for x in range(CELL[0]) if any(row[x] for row in cell)]
        return (rows[-1] - rows[0] + 1 if rows else 0, columns[-1] - columns[0] + 1 if columns else 0)

    def assert_legible(self, cells, reference, what):
        for letter, cell, (ref_height, ref_width) in zip(TITLE, cells, map(self.ink, reference)):
            height, width = self.ink(cell)
            self.assertGreaterEqual(height, 0.8 * ref_height, "%s: %s's ink height" % (what, letter))
            self.assertLessEqual(height, 1.2 * ref_height + 1, "%s: %s's ink height" % (what, letter))
            self.assertGreaterEqual(width, ref_width - 2, "%s: %s's ink width" % (what, letter))
        self.assertEqual(len(set(cells)), len(TITLE), "%s: every letter of %s distinct" % (what, TITLE))

    def dejavu_title(self):
        face, cells = self.run_with_fonts([DEJAVU_SANS_MONO])
        self.assertEqual(face, "createFont: face " + DEJAVU_SANS_MONO)
        self.assertGreaterEqual(self.ink(cells[0])[0], 9, "DejaVu Sans Mono's O fills the cell")
        return cells

    def test_each_face_as_monospace_with_and_without_dejavu(self):
        reference = self.dejavu_title()
        for family, package, file in FACES:
            with self.subTest(face=family):
                if not os.path.exists(file):
                    self.skipTest("%s is not installed (scripts/setup --tests installs %s)" % (file, package))
                # DejaVu Sans Mono there: it is the console's face, whatever
                # "monospace" prefers.
                face, cells = self.run_with_fonts([file, DEJAVU_SANS_MONO], monospace=family)
                self.assertEqual(face, "createFont: face " + DEJAVU_SANS_MONO)
                self.assertEqual(cells, reference)
                # Not there: the face itself, sized by its own glyphs.
                face, cells = self.run_with_fonts([file], monospace=family)
                self.assertEqual(face, "createFont: face " + file)
                self.assert_legible(cells, reference, family)

    def test_no_fixed_pitch_face_runs_with_the_best_face_there_is_and_says_so(self):
        # Every glyph of a proportional face must fit the cell, the widest
        # too: the letters are small, but drawn.
        face, cells = self.run_with_fonts([DEJAVU_SANS])
        self.assertEqual(face, "createFont: no fixed-pitch face here, so " + DEJAVU_SANS)
        for letter, cell in zip(TITLE, cells):
            self.assertGreaterEqual(self.ink(cell)[0], 4, letter)
        self.assertEqual(len(set(cells)), len(TITLE))


if __name__ == "__main__":
    unittest.main()
