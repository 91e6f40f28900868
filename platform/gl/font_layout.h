// Laying text out on the fixed grid of a glyph atlas: what DrawTextA measures
// and which textured quads it draws. Pure arithmetic, no device.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/font.h"
#include "platform/gl/font_face.h"

namespace gl {

// A screen rectangle in pixels and the atlas rectangle drawn into it, in texels.
struct TextQuad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
};

struct TextLayout {
    RECT extent{};      // the text's own rectangle (DT_CALCRECT's answer), cut at INT32_MAX
    int32_t height = 0; // lines times the line height
    int32_t top = 0;    // the first line's top; line k lies k line heights below
    std::vector<TextQuad> quads;
};

// `count` bytes of `text` (-1: up to the NUL) in `rect` as `format` says:
// line breaks (CR, LF, CR LF) unless DT_SINGLELINE; "&" prefixes unless
// DT_NOPREFIX ("&&" is one "&", "&x" underlines x); wrapping at blanks with
// DT_WORDBREAK; DT_CENTER, DT_RIGHT, and with DT_SINGLELINE DT_VCENTER and
// DT_BOTTOM; quads clipped to `rect` unless DT_NOCLIP. With DT_CALCRECT no quads
// are made.
// Cuts the quad, and its texture rectangle alike, to `clip`; false when nothing
// of it is left.
bool clipQuad(TextQuad& quad, const RECT& clip);

TextLayout layoutText(const char* text, int32_t count, const RECT& rect, uint32_t format,
                      const GlyphAtlas& atlas);

} // namespace gl
