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
#include FT_OUTLINE_H

#include "platform/common/code_page.h"

struct PlatformFont {
    FontDescription description;
    std::string face_name;
    platform::FontFace face_file;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    gl::FontCell cell{};
    std::optional<gl::GlyphAtlas> atlas; // rendered ahead, for the first text object
};

namespace {

// The face every machine with Debian's fonts-dejavu-core has, and the one the
// console's look is drawn for: it comes before whatever "monospace" means to
// this machine's fontconfig.
constexpr const char* preferred_family = "DejaVu Sans Mono";

// The description's size, weight and slant, for ranking faces of a family.
FcPattern* describedPattern(const FontDescription& description, const char* family, bool aliases) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, std::abs(description.height));
    if (description.weight > 0)
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(description.weight));
    FcPatternAddInteger(pattern, FC_SLANT, description.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (aliases)
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

using FaceSet = std::unique_ptr<FcFontSet, void (*)(FcFontSet*)>;

// The faces of the family, best first: only faces of exactly that family, or
// with `aliases` every face, ranked through fontconfig's aliases of the family
// (what "monospace" means on this machine). Null when there are none.
FaceSet rankedFaces(const FontDescription& description, const char* family, bool aliases) {
    FcPattern* wanted = describedPattern(description, family, aliases);
    FcResult result = FcResultNoMatch;
    FcFontSet* ranked = nullptr;
    if (aliases) {
        ranked = FcFontSort(nullptr, wanted, FcFalse, nullptr, &result);
    } else {
        FcPattern* listed = FcPatternCreate();
        FcPatternAddString(listed, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_FILE,
                                                FC_INDEX, nullptr);
        FcFontSet* faces = FcFontList(nullptr, listed, objects);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(listed);
        if (faces != nullptr && faces->nfont > 0)
            ranked = FcFontSetSort(nullptr, &faces, 1, wanted, FcFalse, nullptr, &result);
        if (faces != nullptr)
            FcFontSetDestroy(faces);
    }
    FcPatternDestroy(wanted);
    return FaceSet(ranked, FcFontSetDestroy);
}

// Fixed-pitch by fontconfig's measure (every glyph one advance) or by the
// face's own word: a face of many scripts may have a few wider glyphs, and a
// face that does not say so may still be fixed-pitch.
bool fixedPitch(FcPattern* pattern, FT_Face face) {
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(pattern, FC_SPACING, 0, &spacing);
    return spacing == FC_MONO || spacing == FC_CHARCELL || FT_IS_FIXED_WIDTH(face);
}

// Opens the first face there is of: the described face, if it is
// fixed-pitch; the preferred family; the best fixed-pitch face for
// "monospace"; and, on a machine with no fixed-pitch face at all, the best
// face for "monospace".
bool openFace(PlatformFont& font) {
    struct Search {
        const char* family;
        bool aliases;
        bool fixed_only;
    };
    const Search searches[] = {
        {font.face_name.c_str(), false, true},
        {preferred_family, false, true},
        {"monospace", true, true},
        {"monospace", true, false},
    };
    // Faces that fontconfig does not call fixed-pitch are opened to ask them;
    // the ranked list holds every face, so only its first few are.
    constexpr int faces_asked = 16;
    for (const Search& search : searches) {
        if (*search.family == '\0')
            continue;
        const FaceSet faces = rankedFaces(font.description, search.family, search.aliases);
        for (int i = 0; faces != nullptr && i < std::min(faces->nfont, faces_asked); ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(faces->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            if (FcPatternGetInteger(faces->fonts[i], FC_INDEX, 0, &index) != FcResultMatch)
                index = 0;
            FT_Face face = nullptr;
            if (FT_New_Face(font.library, reinterpret_cast<const char*>(file), index, &face) != 0)
                continue;
            const bool fixed = fixedPitch(faces->fonts[i], face);
            if (search.fixed_only && !fixed) {
                FT_Done_Face(face);
                continue;
            }
            font.face = face;
            font.face_file = platform::FontFace{reinterpret_cast<const char*>(file), fixed};
            return true;
        }
    }
    return false;
}

// How far the ink of the glyphs the atlas holds reaches above and below the
// baseline at the face's current size, and their widest advance: in 26.6
// pixels as FreeType renders them (hinted, so whole pixels), or in font units
// with FT_LOAD_NO_SCALE.
struct GlyphExtent {
    FT_Pos above = 0, below = 0, advance = 0;
};

GlyphExtent atlasGlyphExtent(FT_Face face, FT_Int32 load) {
    GlyphExtent extent;
    for (int byte = 0x21; byte <= 0xFF; ++byte) {
        const uint32_t character = platform::ansiToUnicode(static_cast<uint8_t>(byte));
        const FT_UInt glyph = character != 0 ? FT_Get_Char_Index(face, character) : 0;
        if (glyph == 0 || FT_Load_Glyph(face, glyph, load) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        FT_Pos top = slot->metrics.horiBearingY, bottom = slot->metrics.horiBearingY - slot->metrics.height;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            top = box.yMax, bottom = box.yMin;
        }
        extent.above = std::max(extent.above, top);
        extent.below = std::max(extent.below, -bottom);
        extent.advance = std::max(extent.advance, slot->advance.x);
    }
    return extent;
}

int32_t pixelsUp(FT_Pos value) {
    return static_cast<int32_t>((value + 63) >> 6);
}

// The largest size at which the glyphs' ink fits the cell's height and their
// advance its width. The face's own glyphs decide, never its global metrics:
// a face of many scripts declares a line and a widest advance far larger than
// its Latin letters need, and sized by them draws specks.
bool sizeToCell(PlatformFont& font) {
    const int32_t cell_height = std::max(1, std::abs(font.description.height));
    const int32_t wanted_width = font.description.width;
    // A first guess from the unhinted outlines, one size above what they allow,
    // saves hinting the glyphs at every size from the cell's height down.
    int32_t size = cell_height;
    const GlyphExtent units = atlasGlyphExtent(font.face, FT_LOAD_NO_SCALE);
    const FT_Pos em = font.face->units_per_EM;
    if (em > 0 && units.above + units.below > 0 && (wanted_width <= 0 || units.advance > 0)) {
        FT_Pos guess = cell_height * em / (units.above + units.below);
        if (wanted_width > 0)
            guess = std::min(guess, wanted_width * em / units.advance);
        size = static_cast<int32_t>(std::clamp<FT_Pos>(guess + 1, 1, cell_height));
    }
    for (; size >= 1; --size) {
        if (FT_Set_Pixel_Sizes(font.face, 0, static_cast<FT_UInt>(size)) != 0)
            continue;
        const GlyphExtent extent = atlasGlyphExtent(font.face, FT_LOAD_DEFAULT);
        const int32_t above = pixelsUp(extent.above), below = pixelsUp(extent.below);
        const auto advance = static_cast<int32_t>((extent.advance + 32) >> 6);
        if (above + below > cell_height || (wanted_width > 0 && advance > wanted_width))
            continue;
        font.cell.width = wanted_width > 0 ? wanted_width : advance;
        font.cell.height = cell_height;
        font.cell.baseline = (cell_height - above - below) / 2 + above;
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
    font->description.face_name = font->face_name.c_str();
    if (FT_Init_FreeType(&font->library) != 0) {
        delete font;
        return nullptr;
    }
    if (!openFace(*font) || !sizeToCell(*font)) {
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

platform::FontFace platform::fontFace(FontHandle font) {
    return font != nullptr ? font->face_file : FontFace{};
}

bool gl::renderGlyphAtlas(FontHandle font, GlyphAtlas& atlas) {
    if (font == nullptr || font->face == nullptr)
        return false;
    if (font->atlas) {
        atlas = std::move(*font->atlas);
        font->atlas.reset();
        return true;
    }
    const FontCell cell = font->cell;
    atlas.cell = cell;
    atlas.width = 16 * cell.width;
    atlas.solid_y = 16 * cell.height;
    atlas.height = atlas.solid_y + 2;
    atlas.coverage.assign(static_cast<size_t>(atlas.width) * atlas.height, 0);
    std::fill(atlas.coverage.begin() + static_cast<ptrdiff_t>(atlas.solid_y) * atlas.width,
              atlas.coverage.end(), uint8_t{255});

    const bool smooth = font->description.quality != 3; // NONANTIALIASED_QUALITY
    const FT_Int32 load = FT_LOAD_RENDER | (smooth ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    for (int byte = 0x21; byte <= 0xFF; ++byte) {
        const uint32_t character = platform::ansiToUnicode(static_cast<uint8_t>(byte));
        if (character == 0 || character == 0xA0)
            continue;
        const FT_UInt glyph = FT_Get_Char_Index(font->face, character);
        if (glyph == 0 || FT_Load_Glyph(font->face, glyph, load) != 0)
            continue;
        const FT_GlyphSlot slot = font->face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int32_t cell_x = (byte % 16) * cell.width;
        const int32_t cell_y = (byte / 16) * cell.height;
        // The glyph's advance centred in the cell (the face's advance may be a
        // fraction narrower than the cell), then its ink moved inside the cell
        // where it would stick out and there is room (an "R" whose leg reaches
        // past its advance); ink wider than the cell loses as much on each side.
        const int32_t ink = static_cast<int32_t>(bitmap.width);
        int32_t shift = (cell.width - static_cast<int32_t>((slot->advance.x + 32) >> 6)) / 2;
        if (ink > cell.width)
            shift = (cell.width - ink) / 2 - slot->bitmap_left;
        else
            shift = std::clamp(shift, -slot->bitmap_left, cell.width - ink - slot->bitmap_left);
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int32_t y = cell.baseline - slot->bitmap_top + static_cast<int32_t>(row);
            if (y < 0 || y >= cell.height)
                continue;
            const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int32_t x = shift + slot->bitmap_left + static_cast<int32_t>(column);
                if (x < 0 || x >= cell.width)
                    continue;
                const uint8_t value = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                          ? ((source[column / 8] >> (7 - column % 8)) & 1) * 255
                                          : source[column];
                atlas.coverage[static_cast<size_t>(cell_y + y) * atlas.width + cell_x + x] = value;
            }
        }
    }
    return true;
}
