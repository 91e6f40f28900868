// The system font behind a FontHandle, and the glyph atlas a text object makes
// from it (FreeType + fontconfig).
//
// createFont finds the face through fontconfig, the first there is of: the
// described face, if it is fixed-pitch; DejaVu Sans Mono; fontconfig's best
// fixed-pitch face for "monospace"; any face at all. The face is sized by its
// own glyphs so that they fit the described cell; every character then takes
// exactly one cell, so text is laid out on a fixed grid.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/font.h"

namespace gl {

struct FontCell {
    int32_t width;    // pixels, the advance of every character
    int32_t height;   // pixels, the line height
    int32_t baseline; // pixels from the cell's top
};

// Coverage (0 to 255) of the 256 byte values of the ANSI code page, each in a
// cell of a 16 by 16 grid (byte b at column b % 16, row b / 16), and below the
// grid a solid strip for underlines.
struct GlyphAtlas {
    FontCell cell{};
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> coverage; // width * height, row by row
    int32_t solid_y = 0;           // first row of the solid strip
};

// Renders the atlas; false when the font cannot be rendered.
bool renderGlyphAtlas(FontHandle font, GlyphAtlas& atlas);

} // namespace gl
