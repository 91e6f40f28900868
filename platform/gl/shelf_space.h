// Space on one texture for texts drawn before: rows of one height ("shelves"),
// each handing out spans of its width. Pure arithmetic, no device.
//
// Every text the font keeps lies on one sheet, so a frame of many texts binds
// a single texture: a software rasterizer pays heavily for each texture a
// frame switches to.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace gl {

class ShelfSpace {
public:
    struct Span {
        uint32_t shelf = 0, x = 0, width = 0;
    };

    ShelfSpace(uint32_t width, uint32_t shelves);

    // The narrowest free span that holds `width` (the first such, top to
    // bottom, left to right), its left part taken; nothing when none does.
    std::optional<Span> take(uint32_t width);
    // Makes a taken span free again; it joins the free spans beside it.
    void give(const Span& span);
    // Everything free again.
    void clear();
    // `shelves` in all, the new ones free.
    void grow(uint32_t shelves);

    uint32_t width() const { return shelf_width; }
    uint32_t shelves() const { return static_cast<uint32_t>(free.size()); }

private:
    struct Free {
        uint32_t x, width;
    };
    uint32_t shelf_width;
    std::vector<std::vector<Free>> free; // per shelf, by x
};

} // namespace gl
