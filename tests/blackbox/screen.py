"""Reading what ORVEN drew: BMP screenshots, and the console's text in them.

The console font lays every character in a 9 by 18 pixel cell on a fixed grid,
so the text of a row can be read back cell by cell. Output rows are 13 pixels
apart and their cells overlap, so a cell is compared only in the band that no
neighbouring row reaches (pixel rows 5 to 12 of the cell). A glyph's mask there
is the same in every colour the console uses, since each of them brings some
channel from the background to full strength.
"""

import struct
import zlib

CELL_W = 9
CELL_H = 18
BAND = (5, 14)  # rows of a cell that no neighbouring output row reaches
BACKGROUND = (0, 0, 64)  # the frame's clear colour
LIT = 60  # how far a channel must move from the background for a pixel to count

GREEN = (0, 255, 0)
YELLOW = (255, 255, 0)
WHITE = (255, 255, 255)

TITLE_Y = 0
INPUT_Y = 460
SEPARATOR_Y = 440
SEPARATOR = " " + "  ".join(["\\/"] * 20)


def row_y(row):
    """The y of output row `row`, 0 being the newest shown."""
    return 427 - 13 * row


class Image:
    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels  # rows top to bottom of (r, g, b)

    def pixel(self, x, y):
        return self.pixels[y][x]

    def region(self, x0, y0, x1, y1):
        return [row[x0:x1] for row in self.pixels[y0:y1]]


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(path + " is not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits not in (24, 32):
        raise ValueError("unexpected BMP depth %d" % bits)
    step = bits // 8
    stride = (width * step + 3) & ~3
    top_down = height < 0
    height = abs(height)
    rows = []
    for y in range(height):
        source = y if top_down else height - 1 - y
        start = offset + source * stride
        line = data[start:start + width * step]
        rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, width * step, step)])
    return Image(width, height, rows)


def write_png(path, image):
    """A plain 8-bit RGB PNG of the image."""
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in image.pixels)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def lit(pixel):
    return max(abs(c - b) for c, b in zip(pixel, BACKGROUND)) > LIT


def cell_mask(image, column, y, band=BAND):
    """The lit pixels of one cell's band, as a tuple of row bit patterns."""
    x0 = column * CELL_W
    mask = []
    for dy in range(*band):
        yy = y + dy
        bits = 0
        for dx in range(CELL_W):
            if 0 <= yy < image.height and lit(image.pixel(x0 + dx, yy)):
                bits |= 1 << dx
        mask.append(bits)
    return tuple(mask)


BLANK = tuple([0] * (BAND[1] - BAND[0]))


def columns(image):
    return image.width // CELL_W


class Glyphs:
    """Masks of characters, learnt from rows whose text is known."""

    def __init__(self):
        self.masks = {" ": BLANK}

    def learn(self, image, text, y):
        """Takes the masks of a row known to hold `text`; fails on a character
        whose mask differs from what was learnt before, or a lit cell after the
        text."""
        for column, char in enumerate(text):
            mask = cell_mask(image, column, y)
            known = self.masks.setdefault(char, mask)
            if known != mask:
                raise AssertionError("character %r at column %d of row y=%d looks different from before"
                                     % (char, column, y))
        for column in range(len(text), columns(image)):
            if cell_mask(image, column, y) != BLANK:
                raise AssertionError("row y=%d is lit after its %d characters" % (y, len(text)))

    def alike(self):
        """Groups of learnt characters that look the same in the band."""
        groups = {}
        for char, mask in self.masks.items():
            groups.setdefault(mask, []).append(char)
        return sorted("".join(sorted(g)) for g in groups.values() if len(g) > 1)

    def read(self, image, y):
        """The row's text as far as its last lit cell; '?' for a cell that
        matches no learnt character."""
        by_mask = {}
        for char, mask in self.masks.items():
            by_mask.setdefault(mask, char)
        text = "".join(by_mask.get(cell_mask(image, column, y), "?") for column in range(columns(image)))
        return text.rstrip(" ")


def brightest(image, y, text_length):
    """The most strongly lit pixel of a row's band, within its text."""
    best, best_strength = None, -1
    for yy in range(y + BAND[0], y + BAND[1]):
        for x in range(min(image.width, text_length * CELL_W)):
            p = image.pixel(x, yy)
            strength = max(abs(c - b) for c, b in zip(p, BACKGROUND))
            if strength > best_strength:
                best, best_strength = p, strength
    return best


def close(colour, expected, tolerance=40):
    return colour is not None and all(abs(a - b) <= tolerance for a, b in zip(colour, expected))
