// The font backend itself: the face fontconfig finds for the console's
// description, the glyph atlas FreeType renders, and the layout that DrawTextA
// measures and draws with.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/gl/font_face.h"
#include "platform/gl/font_layout.h"
#include "text/console_font.h"

namespace {

using gl::TextQuad;

class Face : public ::testing::Test {
protected:
    void SetUp() override {
        font = platform::createFont(console_font_description);
        ASSERT_NE(font, nullptr);
        ASSERT_TRUE(gl::renderGlyphAtlas(font, atlas));
    }
    void TearDown() override { platform::deleteFont(font); }

    std::vector<uint8_t> cell(uint8_t byte) const {
        std::vector<uint8_t> pixels;
        const int x0 = (byte % 16) * atlas.cell.width, y0 = (byte / 16) * atlas.cell.height;
        for (int y = 0; y < atlas.cell.height; ++y)
            for (int x = 0; x < atlas.cell.width; ++x)
                pixels.push_back(atlas.coverage[static_cast<size_t>(y0 + y) * atlas.width + x0 + x]);
        return pixels;
    }
    static bool blank(const std::vector<uint8_t>& pixels) {
        for (uint8_t p : pixels)
            if (p != 0)
                return false;
        return true;
    }

    FontHandle font = nullptr;
    gl::GlyphAtlas atlas;
};

TEST_F(Face, TheConsoleGetsAFixedPitchFaceInANineByEighteenCell) {
    // There is no "Fixedsys" here: the system's fixed-pitch face stands in.
    EXPECT_NE(gl::fontFile(font).find("Mono"), std::string::npos) << gl::fontFile(font);
    EXPECT_EQ(atlas.cell.width, 9);
    EXPECT_EQ(atlas.cell.height, 18);
    EXPECT_GE(atlas.cell.baseline, 12);
    EXPECT_LE(atlas.cell.baseline, 16);
    EXPECT_EQ(atlas.width, 16 * 9);
    EXPECT_EQ(atlas.height, 16 * 18 + 2);
}

TEST_F(Face, FacesThatAreNotFixedPitchAreNotTaken) {
    FontDescription description = console_font_description;
    for (const char* face : {"DejaVu Sans", "DejaVu Serif", "no such face at all", ""}) {
        description.face_name = face;
        FontHandle other = platform::createFont(description);
        ASSERT_NE(other, nullptr) << face;
        EXPECT_NE(gl::fontFile(other).find("Mono"), std::string::npos)
            << "[" << face << "]: " << gl::fontFile(other);
        platform::deleteFont(other);
    }
}

TEST_F(Face, EveryPrintableCharacterHasAGlyphOfItsOwn) {
    std::set<std::vector<uint8_t>> seen;
    for (int byte = 0x21; byte < 0x7F; ++byte) {
        const std::vector<uint8_t> pixels = cell(static_cast<uint8_t>(byte));
        EXPECT_FALSE(blank(pixels)) << static_cast<char>(byte);
        EXPECT_TRUE(seen.insert(pixels).second) << static_cast<char>(byte) << " looks like another";
    }
    EXPECT_TRUE(blank(cell(' ')));
    EXPECT_TRUE(blank(cell('\n')));
    // The upper half is Windows-1252: the euro sign, then Latin-1 (e acute).
    EXPECT_FALSE(blank(cell(0x80)));
    EXPECT_FALSE(blank(cell(0xE9)));
    // The solid strip for underlines.
    for (int x = 0; x < atlas.width; ++x)
        EXPECT_EQ(atlas.coverage[static_cast<size_t>(atlas.solid_y) * atlas.width + x], 255);
}

TEST_F(Face, GlyphsSitOnTheBaseline) {
    // "_" lies below the baseline, "^" in the upper half; capitals reach the
    // baseline's row and no higher than the cell.
    auto rows = [this](uint8_t byte) {
        std::vector<int> lit;
        const std::vector<uint8_t> pixels = cell(byte);
        for (int y = 0; y < atlas.cell.height; ++y)
            for (int x = 0; x < atlas.cell.width; ++x)
                if (pixels[static_cast<size_t>(y * atlas.cell.width + x)] > 128) {
                    lit.push_back(y);
                    break;
                }
        return lit;
    };
    EXPECT_GE(rows('_').front(), atlas.cell.baseline);
    EXPECT_LT(rows('^').back(), atlas.cell.baseline - 4);
    EXPECT_EQ(rows('E').back(), atlas.cell.baseline - 1);
}

TEST(Ansi, WindowsCodePage) {
    EXPECT_EQ(gl::ansiToUnicode('A'), 0x41u);
    EXPECT_EQ(gl::ansiToUnicode(0x80), 0x20ACu);
    EXPECT_EQ(gl::ansiToUnicode(0x92), 0x2019u);
    EXPECT_EQ(gl::ansiToUnicode(0x81), 0u);
    EXPECT_EQ(gl::ansiToUnicode(0xFF), 0xFFu);
}

class Layout : public ::testing::Test {
protected:
    Layout() {
        atlas.cell = gl::FontCell{9, 18, 14};
        atlas.width = 144;
        atlas.height = 290;
        atlas.solid_y = 288;
    }
    gl::TextLayout lay(const char* text, RECT rect, uint32_t format, int32_t count = -1) const {
        return gl::layoutText(text, count, rect, format, atlas);
    }
    static std::vector<int32_t> corners(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
    gl::GlyphAtlas atlas;
};

TEST_F(Layout, MeasureGivesTheExtentFromTheTopLeft) {
    const struct {
        const char* text;
        RECT rect;
        uint32_t format;
        std::vector<int32_t> extent;
        int32_t height;
    } cases[] = {
        {"hello", {10, 20, 0, 0}, DT_CALCRECT, {10, 20, 55, 38}, 18},
        {"", {5, 6, 0, 0}, DT_CALCRECT, {5, 6, 5, 6}, 0},
        {"one\nthree", {0, 0, 0, 0}, DT_CALCRECT, {0, 0, 45, 36}, 36},
        {"a\r\nb\rc", {0, 0, 0, 0}, DT_CALCRECT, {0, 0, 9, 54}, 54},
        {"end\n", {0, 0, 0, 0}, DT_CALCRECT, {0, 0, 27, 36}, 36},
        {"a\nb", {0, 0, 0, 0}, DT_CALCRECT | DT_SINGLELINE, {0, 0, 27, 18}, 18},
        {"R&D &&", {0, 0, 0, 0}, DT_CALCRECT, {0, 0, 36, 18}, 18}, // "RD &"
        {"R&D &&", {0, 0, 0, 0}, DT_CALCRECT | DT_NOPREFIX, {0, 0, 54, 18}, 18},
        {"negative", {-30, -7, 0, 0}, DT_CALCRECT, {-30, -7, 42, 11}, 18},
        {"long line of words", {0, 0, 45, 0}, DT_CALCRECT, {0, 0, 162, 18}, 18}, // no wrap asked
        {"long line of words", {0, 0, 45, 0}, DT_CALCRECT | DT_WORDBREAK, {0, 0, 45, 72}, 72},
    };
    for (const auto& c : cases) {
        const gl::TextLayout layout = lay(c.text, c.rect, c.format);
        EXPECT_EQ(corners(layout.extent), c.extent) << c.text;
        EXPECT_EQ(layout.height, c.height) << c.text;
        EXPECT_TRUE(layout.quads.empty()) << c.text; // measuring draws nothing
    }
    EXPECT_EQ(corners(lay("hello", {0, 0, 0, 0}, DT_CALCRECT, 2).extent),
              (std::vector<int32_t>{0, 0, 18, 18}));
}

TEST_F(Layout, DrawPutsEachCharacterInItsCell) {
    const gl::TextLayout layout = lay("Ab c", {100, 50, 136, 68}, DT_NOPREFIX);
    ASSERT_EQ(layout.quads.size(), 3u); // the blank draws nothing
    const TextQuad& a = layout.quads[0];
    EXPECT_EQ((std::vector<float>{a.x0, a.y0, a.x1, a.y1}), (std::vector<float>{100, 50, 109, 68}));
    EXPECT_EQ((std::vector<float>{a.s0, a.t0, a.s1, a.t1}),
              (std::vector<float>{('A' % 16) * 9.0f, ('A' / 16) * 18.0f, ('A' % 16) * 9.0f + 9,
                                  ('A' / 16) * 18.0f + 18}));
    EXPECT_EQ(layout.quads[1].x0, 109);
    EXPECT_EQ(layout.quads[2].x0, 127); // after the blank's cell
}

TEST_F(Layout, LineBreaksStartAgainAtTheLeft) {
    const gl::TextLayout layout = lay("ab\ncd", {-20, -5, 0, 31}, DT_NOCLIP);
    ASSERT_EQ(layout.quads.size(), 4u);
    EXPECT_EQ(layout.quads[2].x0, -20);
    EXPECT_EQ(layout.quads[2].y0, 13);
    EXPECT_EQ(layout.quads[0].y0, -5);
}

TEST_F(Layout, PrefixesUnlessNoPrefix) {
    // "&D" is D underlined (a quad from the solid strip), "&&" one "&".
    const gl::TextLayout prefixed = lay("R&D&&", {0, 0, 100, 18}, DT_LEFT);
    ASSERT_EQ(prefixed.quads.size(), 4u);
    EXPECT_EQ(prefixed.quads[1].s0, ('D' % 16) * 9.0f);
    EXPECT_EQ(prefixed.quads[2].t0, 288.5f); // the underline
    EXPECT_EQ(prefixed.quads[2].y0, 15.0f);
    EXPECT_EQ(prefixed.quads[3].s0, ('&' % 16) * 9.0f);
    const gl::TextLayout plain = lay("R&D&&", {0, 0, 100, 18}, DT_NOPREFIX);
    ASSERT_EQ(plain.quads.size(), 5u);
    EXPECT_EQ(plain.quads[1].s0, ('&' % 16) * 9.0f);
}

TEST_F(Layout, ClippedToTheRectangleUnlessNoClip) {
    // Three characters in a rectangle two and a half cells wide and half a cell
    // high: the third is cut, with its texture cut alike.
    const gl::TextLayout clipped = lay("abc", {0, 0, 22, 9}, DT_NOPREFIX);
    ASSERT_EQ(clipped.quads.size(), 3u);
    const TextQuad& c = clipped.quads[2];
    EXPECT_EQ(c.x1, 22);
    EXPECT_EQ(c.y1, 9);
    EXPECT_FLOAT_EQ(c.s1 - c.s0, 4);
    EXPECT_FLOAT_EQ(c.t1 - c.t0, 9);
    EXPECT_EQ(lay("abc", {0, 0, 18, 18}, DT_NOPREFIX).quads.size(), 2u);
    EXPECT_EQ(lay("abc", {0, 0, 18, 18}, DT_NOPREFIX | DT_NOCLIP).quads.size(), 3u);
    EXPECT_EQ(lay("abc", {0, 0, 0, 0}, DT_NOPREFIX).quads.size(), 0u);
}

TEST_F(Layout, AlignmentWithinTheRectangle) {
    EXPECT_EQ(lay("ab", {0, 0, 100, 18}, DT_RIGHT).quads[0].x0, 82);
    EXPECT_EQ(lay("ab", {0, 0, 100, 18}, DT_CENTER).quads[0].x0, 41);
    EXPECT_EQ(lay("ab", {0, 0, 100, 60}, DT_SINGLELINE | DT_VCENTER).quads[0].y0, 21);
    EXPECT_EQ(lay("ab", {0, 0, 100, 60}, DT_SINGLELINE | DT_BOTTOM).quads[0].y0, 42);
    EXPECT_EQ(lay("ab", {0, 0, 100, 60}, DT_VCENTER).quads[0].y0, 0); // only with DT_SINGLELINE
}

TEST_F(Layout, WordBreakWrapsAtBlanks) {
    const gl::TextLayout layout = lay("aa bb cc", {0, 0, 50, 100}, DT_WORDBREAK);
    ASSERT_EQ(layout.quads.size(), 6u);
    EXPECT_EQ(layout.quads[2].y0, 0); // "aa bb" fits five cells
    EXPECT_EQ(layout.quads[4].x0, 0);
    EXPECT_EQ(layout.quads[4].y0, 18);
    // A word wider than the rectangle stays whole on its own line.
    EXPECT_EQ(corners(lay("x abcdefgh y", {0, 0, 27, 0}, DT_CALCRECT | DT_WORDBREAK).extent),
              (std::vector<int32_t>{0, 0, 72, 54}));
}

} // namespace
