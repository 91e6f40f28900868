/*
 * Places a string's characters on a fixed grid and pairs each screen rectangle with its place in
 * the glyph atlas. The text is walked into cells and lines, wrapped if asked, measured, then
 * aligned and clipped line by line. Measuring without wrapping takes a shorter path through the
 * same walk, so it agrees with what is drawn. Positions are worked out in 64 bits, because a
 * rectangle may lie at the ends of the 32-bit range.
 */
#include "platform/gl/font_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace {

// The underline travels with its byte, since the "&" that asked for it is gone before wrapping
// moves cells between lines.
struct Cell {
    uint8_t byte;
    bool underlined;
};
using Line = std::vector<Cell>;

// Walks the text's cells as drawn: line breaks (CR, LF, CR LF) unless
// DT_SINGLELINE, "&" prefixes unless DT_NOPREFIX. `cell(byte, underlined)` for
// each cell, `line()` before each line after the first.
template <typename CellFn, typename LineFn>
void forEachCell(const char* text, size_t length, uint32_t format, CellFn cell, LineFn line) {
    const bool prefix = (format & DT_NOPREFIX) == 0;
    const bool single = (format & DT_SINGLELINE) != 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (!single && (c == '\n' || c == '\r')) {
            // CR LF counts as one break, while LF CR counts as two.
            if (c == '\r' && i + 1 < length && text[i + 1] == '\n')
                ++i;
            line();
        } else if (prefix && c == '&') {
            if (i + 1 >= length)
                break; // a final "&" marks nothing
            const auto next = static_cast<uint8_t>(text[++i]);
            // "a&b&&c" gives a, an underlined b, a plain "&" and c.
            cell(next, next != '&');
        } else {
            cell(c, false);
        }
    }
}

std::vector<Line> splitLines(const char* text, size_t length, uint32_t format) {
    std::vector<Line> lines;
    if (length == 0)
        return lines;
    // The first line must exist before the walk, as the cell callback appends to the last one. A
    // trailing break leaves an empty last line: "a\n" has two.
    lines.emplace_back();
    forEachCell(
        text, length, format,
        [&lines](uint8_t byte, bool underlined) {
            lines.back().push_back(Cell{byte, underlined});
        },
        [&lines] { lines.emplace_back(); });
    return lines;
}

// Breaks lines wider than `columns` at blanks; a word wider than the line
// stays whole.
std::vector<Line> wrap(const std::vector<Line>& lines, size_t columns) {
    std::vector<Line> wrapped;
    for (const Line& line : lines) {
        size_t start = 0;
        while (line.size() - start > columns) {
            // The search starts one cell past the width, so a blank just after a full line counts:
            // "hello world" in 5 columns cuts at index 5, giving "hello" and "world". The loop
            // condition keeps this index inside the line.
            size_t cut = start + columns;
            while (cut > start && line[cut].byte != ' ')
                --cut;
            if (cut == start) { // no blank within the width: break after the word
                cut = start + columns;
                while (cut < line.size() && line[cut].byte != ' ')
                    ++cut;
                if (cut >= line.size())
                    break;
            }
            wrapped.emplace_back(line.begin() + static_cast<ptrdiff_t>(start),
                                 line.begin() + static_cast<ptrdiff_t>(cut));
            start = cut;
            // Blanks at the break are dropped so the next line starts with a word.
            while (start < line.size() && line[start].byte == ' ')
                ++start;
        }
        // Empty lines pass through here too, so blank lines keep their height.
        wrapped.emplace_back(line.begin() + static_cast<ptrdiff_t>(start), line.end());
    }
    return wrapped;
}

// A coordinate or size that would leave the 32-bit range stops at its end: text
// may be placed anywhere in it, up to INT32_MAX itself.
int32_t saturated(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Adds the part of the quad inside `clip` (all of it when clip is null).
void addQuad(std::vector<gl::TextQuad>& quads, gl::TextQuad q, const RECT* clip) {
    if (clip == nullptr || gl::clipQuad(q, *clip))
        quads.push_back(q);
}

} // namespace

bool gl::clipQuad(TextQuad& q, const RECT& clip) {
    const float left = static_cast<float>(clip.left), right = static_cast<float>(clip.right);
    const float top = static_cast<float>(clip.top), bottom = static_cast<float>(clip.bottom);
    const float w = q.x1 - q.x0, h = q.y1 - q.y0;
    // A quad that only touches the clip's edge is outside. Refusing empty quads here also keeps w
    // and h from being zero in the divisions below.
    if (q.x0 >= right || q.x1 <= left || q.y0 >= bottom || q.y1 <= top || w <= 0 || h <= 0)
        return false;
    // Both edges are worked out from the uncut quad, so cutting one does not shift the other. With
    // x 0 to 8, s 16 to 24 and a clip from 2, s0 becomes 16 + 8 * 2 / 8 = 18.
    const TextQuad whole = q;
    if (q.x0 < left) {
        q.x0 = left;
        q.s0 = whole.s0 + (whole.s1 - whole.s0) * (left - whole.x0) / w;
    }
    if (q.x1 > right) {
        q.x1 = right;
        q.s1 = whole.s0 + (whole.s1 - whole.s0) * (right - whole.x0) / w;
    }
    if (q.y0 < top) {
        q.y0 = top;
        q.t0 = whole.t0 + (whole.t1 - whole.t0) * (top - whole.y0) / h;
    }
    if (q.y1 > bottom) {
        q.y1 = bottom;
        q.t1 = whole.t0 + (whole.t1 - whole.t0) * (bottom - whole.y0) / h;
    }
    return true;
}

gl::TextLayout gl::layoutText(const char* text, int32_t count, const RECT& rect, uint32_t format,
                              const GlyphAtlas& atlas) {
    TextLayout layout;
    layout.extent = RECT{rect.left, rect.top, rect.left, rect.top};
    const FontCell cell = atlas.cell;
    if (text == nullptr || cell.width <= 0 || cell.height <= 0)
        return layout;
    // A count of zero or more is taken as given: a NUL does not end the text, and that many bytes
    // must be readable.
    const size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);

    const int64_t rect_width = int64_t{rect.right} - rect.left;
    // A rectangle with no width turns wrapping off.
    const bool wrapped = (format & DT_WORDBREAK) != 0 && (format & DT_SINGLELINE) == 0 && rect_width > 0;
    auto measured = [&](size_t line_count, size_t longest) {
        layout.height = saturated(static_cast<int64_t>(line_count) * cell.height);
        layout.extent.right = saturated(rect.left + static_cast<int64_t>(longest) * cell.width);
        layout.extent.bottom = saturated(int64_t{rect.top} + layout.height);
    };
    if ((format & DT_CALCRECT) != 0 && !wrapped) {
        // Measured without building the lines: every frame measures each text.
        size_t line_count = length > 0 ? 1 : 0, cells = 0, longest = 0;
        forEachCell(
            text, length, format, [&cells](uint8_t, bool) { ++cells; },
            [&] {
                longest = std::max(longest, cells);
                cells = 0;
                ++line_count;
            });
        // No line callback follows the last line, so its cells are compared here.
        measured(line_count, std::max(longest, cells));
        return layout;
    }

    std::vector<Line> lines = splitLines(text, length, format);
    if (wrapped)
        lines = wrap(lines, static_cast<size_t>(std::max<int64_t>(1, rect_width / cell.width)));
    size_t longest = 0;
    for (const Line& line : lines)
        longest = std::max(longest, line.size());
    measured(lines.size(), longest);
    if ((format & DT_CALCRECT) != 0)
        return layout;

    int64_t y = rect.top;
    if ((format & DT_SINGLELINE) != 0) {
        const int64_t rect_height = int64_t{rect.bottom} - rect.top;
        // DT_BOTTOM wins over DT_VCENTER. Text taller than the rectangle sticks out evenly when
        // centred: height 16 in 10 starts 3 pixels above.
        if ((format & DT_BOTTOM) != 0)
            y = rect.bottom - layout.height;
        else if ((format & DT_VCENTER) != 0)
            y = rect.top + (rect_height - layout.height) / 2;
    }
    layout.top = static_cast<int32_t>(y);
    const RECT* clip = (format & DT_NOCLIP) != 0 ? nullptr : &rect;
    const float cw = static_cast<float>(cell.width), ch = static_cast<float>(cell.height);
    // The line between the strip's two rows; half a texel less is the centre of its first row,
    // 256.5 when the strip starts at 256.
    const float solid_t = static_cast<float>(atlas.solid_y) + 1.0f;
    for (const Line& line : lines) {
        const int64_t line_width = static_cast<int64_t>(line.size()) * cell.width;
        int64_t x = rect.left;
        // Each line is aligned by its own width, and one wider than the rectangle can start left
        // of it.
        if ((format & DT_RIGHT) != 0)
            x = rect.right - line_width;
        else if ((format & DT_CENTER) != 0)
            x = rect.left + (rect_width - line_width) / 2;
        for (const Cell& c : line) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // Blanks and control bytes get no quad but still advance x, and an underlined blank
            // still gets its line.
            if (c.byte > ' ') {
                const float s = static_cast<float>((c.byte % 16) * cell.width);
                const float t = static_cast<float>((c.byte / 16) * cell.height);
                addQuad(layout.quads, TextQuad{fx, fy, fx + cw, fy + ch, s, t, s + cw, t + ch}, clip);
            }
            if (c.underlined) {
                // The underline lies one pixel below the baseline, held inside the cell: baseline
                // 12 of 16 gives row 13, baseline 15 stays at 15.
                const float uy = fy + static_cast<float>(std::min(cell.baseline + 1, cell.height - 1));
                // Both texture corners are the same point, so the whole underline samples one
                // fully covered texel, and clipping cannot move it.
                addQuad(layout.quads,
                        TextQuad{fx, uy, fx + cw, uy + 1, 0.5f, solid_t - 0.5f, 0.5f, solid_t - 0.5f}, clip);
            }
            x += cell.width;
        }
        y += cell.height;
    }
    return layout;
}
