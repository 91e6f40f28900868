/*
 * Turns a font description into a sized FreeType face and renders the code page's characters from
 * it into one coverage image. Making a font matches a family, opens its face and shrinks the size
 * until it fits the cell; rendering the atlas then relies on the face and cell those steps left. A
 * font can be made ahead on another thread, and createFont takes it when the descriptions agree.
 * The record of that font is a global without a lock, so calls to prepareFont and createFont must
 * not overlap.
 */
#include "platform/gl/font_face.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <future>
#include <memory>
#include <optional>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/common/code_page.h"

// Owns its FreeType library and face, which deleteFont closes. description.face_name points into
// this object's own face_name, so a copied or moved PlatformFont would still point into the old
// one.
struct PlatformFont {
    FontDescription description;
    std::string face_name;
    std::string file;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    gl::FontCell cell{};
    std::optional<gl::GlyphAtlas> atlas; // rendered ahead, for the first text object
};

namespace {

// The file and face index fontconfig matches to one family.
bool matchFamily(const FontDescription& description, const char* family, std::string& file, int& index) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    // The sign of the height is dropped: -16 and 16 both ask for 16 pixels.
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, std::abs(description.height));
    if (description.weight > 0)
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(description.weight));
    if (description.italic)
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    // Both substitutions have to come before FcFontMatch, which expects a pattern completed by
    // them.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (found == nullptr)
        return false;
    FcChar8* path = nullptr;
    const bool ok = FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch;
    if (ok) {
        // The path belongs to the found pattern, so it is copied before that pattern is destroyed.
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(found, FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
    }
    FcPatternDestroy(found);
    return ok;
}

// Opens the family's face if it is fixed-pitch (fontconfig's answer carries the
// spacing asked for whatever the face is, so the face itself is asked).
bool openFixedFace(PlatformFont& font, const char* family) {
    std::string file;
    int index = 0;
    if (!matchFamily(font.description, family, file, index))
        return false;
    FT_Face face = nullptr;
    if (FT_New_Face(font.library, file.c_str(), index, &face) != 0)
        return false;
    // The face is stored in the font only after this test, so a refused family leaves font.face
    // null and makeFont can try the next one without a leak.
    if (!FT_IS_FIXED_WIDTH(face)) {
        FT_Done_Face(face);
        return false;
    }
    font.face = face;
    font.file = file;
    return true;
}

// Rounds a 26.6 fixed-point length up to whole pixels, so no part of a line is lost: 640 gives 10,
// 641 gives 11.
int32_t pixels(FT_Pos value) {
    return static_cast<int32_t>((value + 63) >> 6);
}

// The largest size whose advance and line fit the cell.
bool sizeToCell(PlatformFont& font) {
    const int32_t cell_height = std::max(1, std::abs(font.description.height));
    const int32_t wanted_width = font.description.width;
    // The first size that fits is the largest, since sizes are tried downwards. A size the face
    // refuses is skipped, not taken as failure.
    for (int32_t size = cell_height; size >= 1; --size) {
        if (FT_Set_Pixel_Sizes(font.face, 0, static_cast<FT_UInt>(size)) != 0)
            continue;
        const FT_Size_Metrics& m = font.face->size->metrics;
        const int32_t ascent = pixels(m.ascender);
        const int32_t descent = pixels(-m.descender);
        // The advance is rounded to the nearest pixel, unlike the heights: 538/64 is about 8.4 and
        // still fits a cell 8 wide.
        const int32_t advance = static_cast<int32_t>(std::lround(m.max_advance / 64.0));
        if (ascent + descent > cell_height || (wanted_width > 0 && advance > wanted_width))
            continue;
        font.cell.width = wanted_width > 0 ? wanted_width : advance;
        font.cell.height = cell_height;
        // Spare rows are halved above and below the line: height 20, ascent 12 and descent 3 give
        // (20 - 15) / 2 + 12 = 14.
        font.cell.baseline = (cell_height - ascent - descent) / 2 + ascent;
        return true;
    }
    return false;
}

FontHandle makeFont(const FontDescription& description) {
    if (FcInit() == FcFalse)
        return nullptr;
    auto* font = new PlatformFont{};
    font->description = description;
    font->face_name = description.face_name != nullptr ? description.face_name : "";
    // Points the description at the font's own copy of the name, as the caller's string need not
    // outlive this call.
    font->description.face_name = font->face_name.c_str();
    if (FT_Init_FreeType(&font->library) != 0) {
        delete font;
        return nullptr;
    }
    const bool opened = (!font->face_name.empty() && openFixedFace(*font, font->face_name.c_str())) ||
                        openFixedFace(*font, "monospace");
    if (!opened || !sizeToCell(*font)) {
        // deleteFont copes with a half-made font: it skips the face if none was opened.
        platform::deleteFont(font);
        return nullptr;
    }
    return font;
}

// A null face name equals an empty one. Names are compared byte by byte, so a difference in case
// alone makes createFont build a new font.
bool sameDescription(const FontDescription& a, const FontDescription& b) {
    const char* a_face = a.face_name != nullptr ? a.face_name : "";
    const char* b_face = b.face_name != nullptr ? b.face_name : "";
    return a.height == b.height && a.width == b.width && a.escapement == b.escapement &&
           a.orientation == b.orientation && a.weight == b.weight && a.italic == b.italic &&
           a.underline == b.underline && a.strike_out == b.strike_out && a.char_set == b.char_set &&
           a.out_precision == b.out_precision && a.clip_precision == b.clip_precision &&
           a.quality == b.quality && a.pitch_and_family == b.pitch_and_family &&
           std::strcmp(a_face, b_face) == 0;
}

using OwnedFont = std::unique_ptr<PlatformFont, void (*)(PlatformFont*)>;

// The font prepareFont started: its description (the face name copied) and the
// font being made. Left untaken, it is waited for and deleted at exit.
struct PreparedFont {
    FontDescription description{};
    std::string face_name;
    std::future<OwnedFont> font;
};
PreparedFont prepared;

} // namespace

void platform::prepareFont(const FontDescription& description) {
    if (prepared.font.valid())
        return;
    prepared.face_name = description.face_name != nullptr ? description.face_name : "";
    prepared.description = description;
    // The task copies this pointer, not the characters, so prepared.face_name must stay unchanged
    // while it runs. The early return above ensures that.
    prepared.description.face_name = prepared.face_name.c_str();
    // fontconfig and FreeType are used by nothing else until createFont takes
    // the font.
    prepared.font = std::async(std::launch::async, [description = prepared.description] {
        OwnedFont font(makeFont(description), platform::deleteFont);
        gl::GlyphAtlas atlas;
        // A failed rendering leaves font->atlas empty, and the font is still returned; a later
        // renderGlyphAtlas call then renders it itself.
        if (font != nullptr && gl::renderGlyphAtlas(font.get(), atlas))
            font->atlas = std::move(atlas);
        return font;
    });
}

FontHandle platform::createFont(const FontDescription& description) {
    if (prepared.font.valid() && sameDescription(prepared.description, description))
        return prepared.font.get().release();
    return makeFont(description);
}

void platform::deleteFont(FontHandle font) {
    if (font == nullptr)
        return;
    // The face goes first, because closing the library also destroys its faces.
    if (font->face != nullptr)
        FT_Done_Face(font->face);
    if (font->library != nullptr)
        FT_Done_FreeType(font->library);
    delete font;
}

std::string gl::fontFile(FontHandle font) {
    return font != nullptr ? font->file : std::string();
}

gl::FontCell gl::fontCell(FontHandle font) {
    return font != nullptr ? font->cell : FontCell{};
}

bool gl::renderGlyphAtlas(FontHandle font, GlyphAtlas& atlas) {
    if (font == nullptr || font->face == nullptr)
        return false;
    if (font->atlas) {
        atlas = std::move(*font->atlas);
        // A moved-from optional still holds a value; without the reset the next call would hand
        // out the emptied atlas instead of rendering again.
        font->atlas.reset();
        return true;
    }
    const FontCell cell = font->cell;
    atlas.cell = cell;
    atlas.width = 16 * cell.width;
    // With cells of 8 by 16 the image is 128 wide, the strip starts at row 256 and the height is
    // 258.
    atlas.solid_y = 16 * cell.height;
    atlas.height = atlas.solid_y + 2;
    atlas.coverage.assign(static_cast<size_t>(atlas.width) * atlas.height, 0);
    std::fill(atlas.coverage.begin() + static_cast<ptrdiff_t>(atlas.solid_y) * atlas.width,
              atlas.coverage.end(), uint8_t{255});

    const bool smooth = font->description.quality != 3; // NONANTIALIASED_QUALITY
    const FT_Int32 load = FT_LOAD_RENDER | (smooth ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    // Space and the control bytes below it are left out, so their cells keep zero coverage.
    for (int byte = 0x21; byte <= 0xFF; ++byte) {
        const uint32_t character = platform::ansiToUnicode(static_cast<uint8_t>(byte));
        if (character == 0 || character == 0xA0)
            continue;
        const FT_UInt glyph = FT_Get_Char_Index(font->face, character);
        // Glyph 0 is the face's missing-character shape; skipping it leaves the cell blank.
        if (glyph == 0 || FT_Load_Glyph(font->face, glyph, load) != 0)
            continue;
        const FT_GlyphSlot slot = font->face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // Byte 0x41 goes to column 1, row 4: pixel (8, 64) with cells of 8 by 16. layoutText
        // computes the same place.
        const int32_t cell_x = (byte % 16) * cell.width;
        const int32_t cell_y = (byte / 16) * cell.height;
        // Centre the glyph's advance in the cell (the face's advance may be a
        // fraction narrower than the cell).
        const int32_t shift = (cell.width - static_cast<int32_t>((slot->advance.x + 32) >> 6)) / 2;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int32_t y = cell.baseline - slot->bitmap_top + static_cast<int32_t>(row);
            // Ink outside the cell is dropped, or it would show up in a neighbouring character.
            if (y < 0 || y >= cell.height)
                continue;
            const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int32_t x = shift + slot->bitmap_left + static_cast<int32_t>(column);
                if (x < 0 || x >= cell.width)
                    continue;
                // Monochrome bitmaps pack eight pixels to a byte, highest bit first: column 10 is
                // bit 5 of byte 1.
                const uint8_t value = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                          ? ((source[column / 8] >> (7 - column % 8)) & 1) * 255
                                          : source[column];
                atlas.coverage[static_cast<size_t>(cell_y + y) * atlas.width + cell_x + x] = value;
            }
        }
    }
    return true;
}
