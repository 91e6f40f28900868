// The font backend itself: the face fontconfig finds for the console's
// description, the glyph atlas FreeType renders, and the layout that DrawTextA
// measures and draws with.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <GL/gl.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include "app/mainloop.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "console/overlay.h"
#include "platform/common/code_page.h"
#include "platform/font.h"
#include "platform/gl/font_face.h"
#include "platform/gl/font_layout.h"
#include "platform/gl/gl_device.h"
#include "platform/gl/shelf_space.h"
#include "platform/rendering_system.h"
#include "platform/system.h"
#include "platform/window_system.h"
#include "tests/unit/windowed_device.h"
#include "text/console_font.h"
#include "text/line_editor.h"

// What GL is asked while `gl_recording` is set: every draw with the texture
// unit 0 samples, and every texture upload. These definitions stand in front
// of the GL library's for this program, note the call and pass it on.
namespace {

struct GlEvent {
    enum Kind { draw, upload } kind;
    GLuint texture;
};
bool gl_recording = false;
std::vector<GlEvent> gl_events;

template <typename Function>
Function realGl(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

GLuint boundTexture() {
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return static_cast<GLuint>(name);
}

void noteDraw() {
    if (!gl_recording)
        return;
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    gl_events.push_back(GlEvent{GlEvent::draw, boundTexture()});
    glActiveTexture(static_cast<GLenum>(active));
}

} // namespace

extern "C" void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                GLenum format, GLenum type, const void* pixels) {
    static const auto real = realGl<decltype(&glTexSubImage2D)>("glTexSubImage2D");
    if (gl_recording)
        gl_events.push_back(GlEvent{GlEvent::upload, boundTexture()});
    real(target, level, x, y, width, height, format, type, pixels);
}

extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static const auto real = realGl<decltype(&glDrawArrays)>("glDrawArrays");
    noteDraw();
    real(mode, first, count);
}

extern "C" void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    static const auto real = realGl<decltype(&glDrawElements)>("glDrawElements");
    noteDraw();
    real(mode, count, type, indices);
}

// A deleted texture's name may come back for a new one, which no draw has
// sampled yet.
extern "C" void glDeleteTextures(GLsizei count, const GLuint* names) {
    static const auto real = realGl<decltype(&glDeleteTextures)>("glDeleteTextures");
    if (gl_recording)
        for (auto& event : gl_events)
            for (GLsizei i = 0; i < count; ++i)
                if (event.kind == GlEvent::draw && event.texture == names[i])
                    event.texture = 0;
    real(count, names);
}

namespace {

using gl::TextQuad;

// The faces a console may get: the one the machine is expected to have, and
// common others that a machine's "monospace" may be (scripts/setup --tests
// installs them). Each is tested alone, fontconfig knowing no other face.
struct FaceFile {
    const char* name;
    const char* file;
};
const FaceFile dejavu_sans_mono{"DejaVuSansMono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
const FaceFile console_faces[] = {
    dejavu_sans_mono,
    {"NotoSansMono", "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf"},
    {"NotoMono", "/usr/share/fonts/truetype/noto/NotoMono-Regular.ttf"},
    {"LiberationMono", "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"},
    {"FreeMono", "/usr/share/fonts/truetype/freefont/FreeMono.ttf"},
};

// Makes fontconfig know the given face files alone while it lives.
class OnlyFaces {
public:
    explicit OnlyFaces(const std::vector<const char*>& files)
        : previous(FcConfigReference(nullptr)), config(FcConfigCreate()) {
        for (const char* file : files)
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file));
        FcConfigSetCurrent(config);
    }
    ~OnlyFaces() {
        FcConfigSetCurrent(previous);
        FcConfigDestroy(config);
        FcConfigDestroy(previous);
    }
    OnlyFaces(const OnlyFaces&) = delete;
    OnlyFaces& operator=(const OnlyFaces&) = delete;

private:
    FcConfig* previous;
    FcConfig* config;
};

bool exists(const char* file) {
    return std::ifstream(file).good();
}

// The console font and its atlas, made from one face.
struct ConsoleFace {
    explicit ConsoleFace(const char* file) : faces({file}) {
        font = platform::createFont(console_font_description);
        if (font != nullptr && !gl::renderGlyphAtlas(font, atlas)) {
            platform::deleteFont(font);
            font = nullptr;
        }
    }
    ~ConsoleFace() { platform::deleteFont(font); }
    ConsoleFace(const ConsoleFace&) = delete;
    ConsoleFace& operator=(const ConsoleFace&) = delete;

    std::vector<uint8_t> cell(uint8_t byte) const {
        std::vector<uint8_t> pixels;
        const int x0 = (byte % 16) * atlas.cell.width, y0 = (byte / 16) * atlas.cell.height;
        for (int y = 0; y < atlas.cell.height; ++y)
            for (int x = 0; x < atlas.cell.width; ++x)
                pixels.push_back(atlas.coverage[static_cast<size_t>(y0 + y) * atlas.width + x0 + x]);
        return pixels;
    }
    // The rows and the count of columns of the cell the glyph inks, a quarter
    // or more (thin strokes fall on two pixels, neither of them half inked).
    std::vector<int> inkedRows(uint8_t byte) const {
        std::vector<int> lit;
        const std::vector<uint8_t> pixels = cell(byte);
        for (int y = 0; y < atlas.cell.height; ++y)
            for (int x = 0; x < atlas.cell.width; ++x)
                if (pixels[static_cast<size_t>(y * atlas.cell.width + x)] >= 64) {
                    lit.push_back(y);
                    break;
                }
        return lit;
    }
    int inkedColumns(uint8_t byte) const {
        const std::vector<uint8_t> pixels = cell(byte);
        int count = 0;
        for (int x = 0; x < atlas.cell.width; ++x)
            for (int y = 0; y < atlas.cell.height; ++y)
                if (pixels[static_cast<size_t>(y * atlas.cell.width + x)] >= 64) {
                    ++count;
                    break;
                }
        return count;
    }

    OnlyFaces faces;
    FontHandle font = nullptr;
    gl::GlyphAtlas atlas;
};

bool blank(const std::vector<uint8_t>& pixels) {
    for (uint8_t p : pixels)
        if (p != 0)
            return false;
    return true;
}

class Face : public ::testing::TestWithParam<FaceFile> {
protected:
    void SetUp() override {
        if (!exists(GetParam().file))
            GTEST_SKIP() << GetParam().file << " is not installed (scripts/setup --tests installs it)";
        face.emplace(GetParam().file);
        ASSERT_NE(face->font, nullptr) << GetParam().file;
    }
    std::optional<ConsoleFace> face;
};

void PrintTo(const FaceFile& face, std::ostream* out) {
    *out << face.file;
}

INSTANTIATE_TEST_SUITE_P(Faces, Face, ::testing::ValuesIn(console_faces),
                         [](const ::testing::TestParamInfo<FaceFile>& info) { return info.param.name; });

TEST_P(Face, FillsANineByEighteenCellAsDejaVuSansMonoDoes) {
    EXPECT_EQ(platform::fontFace(face->font).file, GetParam().file);
    EXPECT_TRUE(platform::fontFace(face->font).fixed_pitch);
    const gl::GlyphAtlas& atlas = face->atlas;
    EXPECT_EQ(atlas.cell.width, 9);
    EXPECT_EQ(atlas.cell.height, 18);
    EXPECT_GE(atlas.cell.baseline, 12);
    EXPECT_LE(atlas.cell.baseline, 16);
    EXPECT_EQ(atlas.width, 16 * 9);
    EXPECT_EQ(atlas.height, 16 * 18 + 2);
    // Capitals as tall and about as wide as DejaVu Sans Mono's in the same
    // cell: a face sized by its widest glyph or tallest line draws specks.
    const ConsoleFace dejavu(dejavu_sans_mono.file);
    ASSERT_NE(dejavu.font, nullptr);
    for (const uint8_t capital : {'H', 'O', 'R', 'V', 'E', 'N'}) {
        const auto height = static_cast<double>(face->inkedRows(capital).size());
        const auto reference = static_cast<double>(dejavu.inkedRows(capital).size());
        EXPECT_GE(height, 0.8 * reference) << capital;
        EXPECT_LE(height, 1.2 * reference) << capital;
        EXPECT_GE(face->inkedColumns(capital), dejavu.inkedColumns(capital) - 2) << capital;
    }
}

TEST_P(Face, EveryPrintableCharacterHasAGlyphOfItsOwn) {
    // Kept as strings: GCC's optimiser misreads the bound of the memcmp in a
    // vector's ordering and fails a Release build with -Wstringop-overread.
    std::set<std::string> seen;
    for (int byte = 0x21; byte < 0x7F; ++byte) {
        const std::vector<uint8_t> pixels = face->cell(static_cast<uint8_t>(byte));
        EXPECT_FALSE(blank(pixels)) << static_cast<char>(byte);
        EXPECT_TRUE(seen.emplace(pixels.begin(), pixels.end()).second)
            << static_cast<char>(byte) << " looks like another";
    }
    EXPECT_TRUE(blank(face->cell(' ')));
    EXPECT_TRUE(blank(face->cell('\n')));
    // The upper half is Windows-1252: Latin-1 (e acute), and the euro sign
    // where the face has one.
    EXPECT_FALSE(blank(face->cell(0xE9)));
    if (GetParam().file == dejavu_sans_mono.file) {
        EXPECT_FALSE(blank(face->cell(0x80)));
    }
    // The solid strip for underlines.
    const gl::GlyphAtlas& atlas = face->atlas;
    for (int x = 0; x < atlas.width; ++x)
        EXPECT_EQ(atlas.coverage[static_cast<size_t>(atlas.solid_y) * atlas.width + x], 255);
}

TEST_P(Face, GlyphsSitOnTheBaseline) {
    // "_" lies below the baseline, "^" starts where capitals do and ends well
    // above the baseline; capitals reach the baseline's row.
    const int baseline = face->atlas.cell.baseline;
    EXPECT_GE(face->inkedRows('_').front(), baseline);
    EXPECT_LE(face->inkedRows('^').front(), face->inkedRows('E').front() + 1);
    EXPECT_LT(face->inkedRows('^').back(), baseline - 3);
    EXPECT_EQ(face->inkedRows('E').back(), baseline - 1);
}

// The described face first, if it is fixed-pitch; then DejaVu Sans Mono,
// whatever fontconfig's "monospace" prefers; then the best fixed-pitch face;
// with none at all, the best face there is, said to be no fixed-pitch face.
TEST(FaceChoice, DescribedFixedFaceThenDejaVuSansMonoThenAnyFixedFaceThenAnyFace) {
    const char* dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const char* liberation = console_faces[3].file;
    struct Case {
        std::vector<const char*> files;
        const char* face_name;
        const char* chosen;
        bool fixed_pitch;
    };
    const Case cases[] = {
        {{dejavu_sans_mono.file, dejavu_sans}, "Fixedsys", dejavu_sans_mono.file, true},
        {{dejavu_sans_mono.file, dejavu_sans}, "DejaVu Sans", dejavu_sans_mono.file, true},
        {{dejavu_sans_mono.file, dejavu_sans}, "no such face at all", dejavu_sans_mono.file, true},
        {{dejavu_sans_mono.file, dejavu_sans}, "", dejavu_sans_mono.file, true},
        {{liberation, dejavu_sans_mono.file}, "Fixedsys", dejavu_sans_mono.file, true},
        {{liberation, dejavu_sans_mono.file}, "Liberation Mono", liberation, true},
        {{liberation, dejavu_sans}, "Fixedsys", liberation, true},
        {{dejavu_sans}, "Fixedsys", dejavu_sans, false},
    };
    for (const Case& c : cases) {
        if (!std::all_of(c.files.begin(), c.files.end(), exists))
            continue; // only where the faces are installed; DejaVu's always are
        const OnlyFaces faces(c.files);
        FontDescription description = console_font_description;
        description.face_name = c.face_name;
        FontHandle font = platform::createFont(description);
        ASSERT_NE(font, nullptr) << c.face_name;
        EXPECT_EQ(platform::fontFace(font).file, c.chosen) << "[" << c.face_name << "] of " << c.files.size();
        EXPECT_EQ(platform::fontFace(font).fixed_pitch, c.fixed_pitch) << c.face_name;
        platform::deleteFont(font);
    }
}

// A font made ahead, on a thread of its own, is the font createFont makes on
// the spot: the same face, cell and glyphs. It goes only to a createFont of the
// same description; another description gets its own font.
TEST(PreparedFont, IsTheFontMadeOnTheSpotAndOnlyForItsDescription) {
    FontHandle made = platform::createFont(console_font_description);
    ASSERT_NE(made, nullptr);
    gl::GlyphAtlas made_atlas;
    ASSERT_TRUE(gl::renderGlyphAtlas(made, made_atlas));

    platform::prepareFont(console_font_description);
    FontDescription larger = console_font_description;
    larger.height = 36;
    larger.width = 18;
    FontHandle other = platform::createFont(larger);
    ASSERT_NE(other, nullptr);
    gl::GlyphAtlas other_atlas;
    ASSERT_TRUE(gl::renderGlyphAtlas(other, other_atlas));
    EXPECT_EQ(other_atlas.cell.height, 36);
    FontHandle prepared = platform::createFont(console_font_description);
    ASSERT_NE(prepared, nullptr);
    gl::GlyphAtlas prepared_atlas;
    ASSERT_TRUE(gl::renderGlyphAtlas(prepared, prepared_atlas));
    EXPECT_EQ(platform::fontFace(prepared).file, platform::fontFace(made).file);
    EXPECT_EQ(prepared_atlas.cell.width, made_atlas.cell.width);
    EXPECT_EQ(prepared_atlas.cell.height, made_atlas.cell.height);
    EXPECT_EQ(prepared_atlas.cell.baseline, made_atlas.cell.baseline);
    EXPECT_EQ(prepared_atlas.width, made_atlas.width);
    EXPECT_EQ(prepared_atlas.height, made_atlas.height);
    EXPECT_TRUE(prepared_atlas.coverage == made_atlas.coverage);
    // The atlas made ahead went to the first text object; the next renders afresh.
    gl::GlyphAtlas again;
    ASSERT_TRUE(gl::renderGlyphAtlas(prepared, again));
    EXPECT_TRUE(again.coverage == made_atlas.coverage);

    platform::deleteFont(prepared);
    platform::deleteFont(other);
    platform::deleteFont(made);
}

TEST(Ansi, WindowsCodePage) {
    EXPECT_EQ(platform::ansiToUnicode('A'), 0x41u);
    EXPECT_EQ(platform::ansiToUnicode(0x80), 0x20ACu);
    EXPECT_EQ(platform::ansiToUnicode(0x92), 0x2019u);
    EXPECT_EQ(platform::ansiToUnicode(0x81), 0u);
    EXPECT_EQ(platform::ansiToUnicode(0xFF), 0xFFu);
    // Every defined byte's character comes back as that byte.
    for (int byte = 1; byte < 256; ++byte) {
        const uint32_t character = platform::ansiToUnicode(static_cast<uint8_t>(byte));
        if (character != 0) {
            EXPECT_EQ(static_cast<uint8_t>(platform::ansiFromUnicode(character)), byte) << byte;
        }
    }
    // What the code page lacks: the C1 controls it replaced, anything above Latin-1.
    for (uint32_t character : {0x81u, 0x9Fu, 0x100u, 0x2028u, 0x1F600u})
        EXPECT_EQ(platform::ansiFromUnicode(character), '?') << character;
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
        // At the ends of the coordinate range the extent stops at the range's end.
        {"far",
         {INT32_MAX, INT32_MAX - 5, 0, 0},
         DT_CALCRECT,
         {INT32_MAX, INT32_MAX - 5, INT32_MAX, INT32_MAX},
         18},
        {"far",
         {INT32_MAX - 9, 0, INT32_MAX, 0},
         DT_CALCRECT | DT_WORDBREAK,
         {INT32_MAX - 9, 0, INT32_MAX, 18},
         18},
        {"far",
         {INT32_MIN, INT32_MIN, 0, 0},
         DT_CALCRECT,
         {INT32_MIN, INT32_MIN, INT32_MIN + 27, INT32_MIN + 18},
         18},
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

// The sheet's space: the narrowest free span that fits, spans given back
// joining their neighbours.
TEST(Shelves, TakeTheNarrowestFitAndGiveBackWhole) {
    gl::ShelfSpace space(100, 2);
    struct Taken {
        uint32_t shelf, x;
    };
    auto take = [&space](uint32_t width) -> std::optional<Taken> {
        const auto span = space.take(width);
        if (!span)
            return std::nullopt;
        EXPECT_EQ(span->width, width);
        return Taken{span->shelf, span->x};
    };
    const auto a = space.take(60);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->shelf, 0u);
    EXPECT_EQ(a->x, 0u);
    const auto b = space.take(30); // the 40 left on shelf 0 fit more narrowly than shelf 1
    ASSERT_TRUE(b);
    EXPECT_EQ(b->shelf, 0u);
    EXPECT_EQ(b->x, 60u);
    const auto c = take(50);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->shelf, 1u);
    EXPECT_EQ(c->x, 0u);
    EXPECT_FALSE(space.take(60)); // 10 and 50 are free
    EXPECT_FALSE(space.take(0));
    EXPECT_FALSE(space.take(101));

    space.give(*a); // [0, 60) and [90, 100) free on shelf 0
    EXPECT_FALSE(space.take(61));
    space.give(*b); // joins both: shelf 0 is whole again
    const auto whole = take(100);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->shelf, 0u);
    space.clear();
    const auto again = take(100);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->shelf, 0u);
    EXPECT_EQ(take(100)->shelf, 1u);
    EXPECT_FALSE(space.take(1));
}

// A grown space keeps what was taken and adds whole shelves below, the same a
// space made that large would hand out.
TEST(Shelves, GrowingAddsWholeShelvesBelowWhatIsTaken) {
    gl::ShelfSpace grown(100, 1), made(100, 3);
    for (gl::ShelfSpace* space : {&grown, &made}) {
        ASSERT_TRUE(space->take(70));
        if (space == &grown) {
            EXPECT_FALSE(space->take(40));
            space->grow(3);
            space->grow(2); // never smaller
        }
        EXPECT_EQ(space->shelves(), 3u);
        for (uint32_t width : {40u, 30u, 100u, 60u}) {
            const auto span = space->take(width);
            ASSERT_TRUE(span) << width;
            EXPECT_EQ(span->shelf, width == 30 ? 0u : width == 60 ? 1u : width == 40 ? 1u : 2u) << width;
        }
        EXPECT_FALSE(space->take(1));
    }
}

// The device's text object on a real device (SDL's offscreen driver): what it
// draws lands texel for pixel, and the states it changes come back.
class TextObject : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        platform::initialise();
        platform::registerWindowClass(
            "ORVEN", [](WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
        window = platform::createWindow("ORVEN", "ORVEN text", 0, 0, 640, 480);
        ASSERT_NE(window, nullptr);
        system = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(system, nullptr);
        D3DDISPLAYMODE mode{};
        system->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
        D3DPRESENT_PARAMETERS parameters = windowedDevice(window, 640, 480, mode.Format);
        ASSERT_EQ(system->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                       D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device),
                  D3D_OK);
        FontHandle font = platform::createFont(console_font_description);
        ASSERT_TRUE(gl::renderGlyphAtlas(font, atlas));
        ASSERT_EQ(D3DXCreateFont(device, font, &text), D3D_OK);
        platform::deleteFont(font); // the text object keeps what it needs
    }
    static void TearDownTestSuite() {
        text->Release();
        device->Release();
        system->Release();
        platform::uninitialise();
    }

    // One frame: clear to the console's background, draw, present, and read
    // the front buffer back.
    template <typename Draw>
    static std::vector<uint32_t> frame(Draw draw) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000040, 1.0f, 0);
        device->BeginScene();
        draw();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        std::vector<uint32_t> pixels = frontBufferPixels(device, 640, 480);
        EXPECT_EQ(pixels.size(), size_t{640} * 480) << "the front buffer could not be read";
        for (uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }
    // A text object of its own, on a new sheet; null when it cannot be made.
    static ID3DXFont* freshText() {
        FontHandle font = platform::createFont(console_font_description);
        ID3DXFont* made = nullptr;
        EXPECT_EQ(D3DXCreateFont(device, font, &made), D3D_OK);
        platform::deleteFont(font);
        return made;
    }
    // drawText's calls: measure, then draw into the measured rectangle.
    static void drawString(const char* s, int32_t x, int32_t y, D3DCOLOR colour) {
        RECT rect{x, y, 0, 0};
        text->Begin();
        text->DrawTextA(s, -1, &rect, DT_CALCRECT | DT_NOPREFIX, 0);
        text->DrawTextA(s, -1, &rect, DT_NOPREFIX, colour);
        text->End();
    }
    static uint8_t coverage(uint8_t byte, int x, int y) {
        return atlas.coverage[static_cast<size_t>((byte / 16) * 18 + y) * atlas.width + (byte % 16) * 9 + x];
    }

    static WindowHandle window;
    static IDirect3D8* system;
    static IDirect3DDevice8* device;
    static ID3DXFont* text;
    static gl::GlyphAtlas atlas;
};
WindowHandle TextObject::window = nullptr;
IDirect3D8* TextObject::system = nullptr;
IDirect3DDevice8* TextObject::device = nullptr;
ID3DXFont* TextObject::text = nullptr;
gl::GlyphAtlas TextObject::atlas;

TEST_F(TextObject, GlyphsLandTexelForPixelInTheCallersColour) {
    const std::vector<uint32_t> pixels = frame([] { drawString("E&g", 100, 200, 0xFFFFFF00); });
    int lit = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y * 640 + x)];
            const bool inside = x >= 100 && x < 127 && y >= 200 && y < 218;
            if (!inside) {
                ASSERT_EQ(p, 0x000040u) << x << "," << y; // nothing outside the three cells
                continue;
            }
            const int column = (x - 100) / 9;
            const uint8_t a = coverage(static_cast<uint8_t>("E&g"[column]), (x - 100) % 9, y - 200);
            // Yellow over the dark blue by the glyph's coverage.
            const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
            EXPECT_NEAR(r, a, 2) << x << "," << y;
            EXPECT_NEAR(g, a, 2) << x << "," << y;
            EXPECT_NEAR(b, 64 * (255 - a) / 255, 2) << x << "," << y;
            lit += a > 128;
        }
    }
    EXPECT_GT(lit, 20);
}

TEST_F(TextObject, AlphaOfTheColourBlends) {
    const std::vector<uint32_t> pixels = frame([] { drawString("\x7f\x7f", 0, 0, 0x80FFFFFF); });
    (void)pixels;
    const std::vector<uint32_t> half = frame([] { drawString("|", 0, 0, 0x80FFFFFF); });
    const std::vector<uint32_t> full = frame([] { drawString("|", 0, 0, 0xFFFFFFFF); });
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 9; ++x) {
            if (coverage('|', x, y) != 255)
                continue;
            EXPECT_EQ(full[static_cast<size_t>(y * 640 + x)], 0xFFFFFFu);
            EXPECT_NEAR(static_cast<int>(half[static_cast<size_t>(y * 640 + x)] >> 16), 128, 2);
        }
    }
}

TEST_F(TextObject, NegativePositionsAreDrawnCut) {
    const std::vector<uint32_t> pixels = frame([] { drawString("W", -4, -9, 0xFF00FF00); });
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_NEAR(static_cast<int>((pixels[static_cast<size_t>(y * 640 + x)] >> 8) & 0xFF),
                        coverage('W', x + 4, y + 9), 2)
                << x << "," << y;
}

TEST_F(TextObject, TextAtTheEndsOfTheCoordinateRangeDrawsNothingOnScreen) {
    // Through drawText itself, as the console and modules call it.
    console_font = text;
    const std::vector<uint32_t> pixels = frame([] {
        for (const int32_t x : {INT32_MAX, INT32_MAX - 4, INT32_MIN})
            for (const int32_t y : {INT32_MAX, 0, INT32_MIN})
                EXPECT_EQ(drawText("edge\nof the range", x, y, 0xFFFFFFFF), D3D_OK) << x << "," << y;
    });
    console_font = nullptr;
    EXPECT_EQ(pixels, std::vector<uint32_t>(640 * 480, 0x000040u));
}

TEST_F(TextObject, TheBatchPutsBackWhatItChanged) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    const struct {
        D3DRENDERSTATETYPE state;
        uint32_t value;
    } states[] = {
        {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_SRCBLEND, D3DBLEND_ONE},     {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_ZENABLE, D3DZB_TRUE}, {D3DRS_CULLMODE, D3DCULL_CW},       {D3DRS_LIGHTING, 1},
        {D3DRS_FOGENABLE, 1},        {D3DRS_FILLMODE, D3DFILL_WIREFRAME}};
    for (const auto& s : states)
        device->SetRenderState(s.state, s.value);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTexture(0, texture);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    IDirect3DVertexBuffer8* stream = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(24 * 3, 0, D3DFVF_XYZ | D3DFVF_NORMAL, D3DPOOL_MANAGED, &stream),
              D3D_OK);
    device->SetStreamSource(0, stream, 24);

    frame([] { drawString("state", 0, 0, 0xFFFFFFFF); });
    RECT rect{0, 20, 100, 40};
    frame([&rect] { text->DrawTextA("own batch", -1, &rect, 0, 0xFFFFFFFF); }); // outside Begin and End

    for (const auto& s : states) {
        uint32_t value = 0;
        device->GetRenderState(s.state, &value);
        EXPECT_EQ(value, s.value) << s.state;
    }
    uint32_t value = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTOP_SELECTARG2));
    device->GetTextureStageState(0, D3DTSS_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTEXF_LINEAR));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTOP_MODULATE));
    device->GetVertexShader(&value);
    EXPECT_EQ(value, D3DFVF_XYZ | D3DFVF_NORMAL);
    IDirect3DBaseTexture8* bound = nullptr;
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, texture);
    if (bound != nullptr)
        bound->Release();
    // Drawing from memory unsets the stream source; the batch puts it back.
    const gl::Device::StreamBinding binding = dynamic_cast<gl::Device*>(device)->streamBinding();
    EXPECT_EQ(static_cast<IDirect3DVertexBuffer8*>(binding.stream), stream);
    EXPECT_EQ(binding.stride, 24u);
    device->SetStreamSource(0, nullptr, 0);
    stream->Release();
    device->SetTexture(0, nullptr);
    texture->Release();
    // Back to what a frame starts with, for the other tests.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_FOGENABLE, 0);
}

TEST_F(TextObject, ADrawIsCutToItsRectangle) {
    const std::vector<uint32_t> pixels = frame([] {
        RECT rect{50, 60, 72, 69}; // two and a half cells wide, half a cell high
        text->DrawTextA("MWM", -1, &rect, DT_NOPREFIX, 0xFFFFFFFF);
    });
    for (int y = 55; y < 85; ++y) {
        for (int x = 45; x < 90; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y * 640 + x)];
            if (x < 50 || x >= 72 || y < 60 || y >= 69)
                EXPECT_EQ(p, 0x000040u) << x << "," << y;
            else
                EXPECT_NEAR(static_cast<int>(p >> 16),
                            coverage(static_cast<uint8_t>("MWM"[(x - 50) / 9]), (x - 50) % 9, y - 60), 2)
                    << x << "," << y;
        }
    }
}

TEST_F(TextObject, TextsDrawnAgainLookTheSameWhateverCameBetween) {
    // More different texts than the object keeps runs of, all of one size, so
    // the sheet spans of dropped runs are filled anew for others.
    const std::vector<uint32_t> first = frame([] { drawString("text000 &", 30, 40, 0xFFFFFFFF); });
    for (int i = 1; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "text%03d &", i);
        frame([&name] { drawString(name, 30, 40, 0xFFFFFFFF); });
    }
    EXPECT_EQ(frame([] { drawString("text000 &", 30, 40, 0xFFFFFFFF); }), first);
    const std::vector<uint32_t> other = frame([] { drawString("text123 &", 30, 40, 0xFFFFFFFF); });
    EXPECT_NE(other, first);
}

// 120 characters: 1080 pixels, one text to a shelf of the sheet.
// 300 characters, 2700 pixels wide: too wide for a run of the sheet.
std::string tooWideText() {
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += static_cast<char>('!' + i % 90);
    return wide;
}

std::string wideText(int i) {
    std::string text = "wide " + std::to_string(i) + " ";
    while (text.size() < 120)
        text += static_cast<char>('a' + (text.size() * 7 + static_cast<size_t>(i)) % 26);
    return text;
}

TEST_F(TextObject, TextsPushedOffTheSheetComeBackTheSame) {
    const std::string first_text = wideText(0);
    const std::vector<uint32_t> first = frame([&] { drawString(first_text.c_str(), 0, 40, 0xFFFFFFFF); });
    // More wide texts than the sheet has shelves, in one frame: earlier ones
    // leave the sheet for later ones before the frame is shown, and what was
    // drawn stays as it was drawn.
    const std::vector<uint32_t> crowded = frame([&] {
        drawString(first_text.c_str(), 0, 40, 0xFFFFFFFF);
        for (int i = 1; i < 200; ++i)
            drawString(wideText(i).c_str(), 0, 100 + i, 0xFFFFFFFF);
        drawString("\\", 0, 300, 0xFFFFFFFF);
    });
    for (int y = 40; y < 58; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(crowded[static_cast<size_t>(y * 640 + x)], first[static_cast<size_t>(y * 640 + x)])
                << x << "," << y;
    EXPECT_EQ(frame([&] { drawString(first_text.c_str(), 0, 40, 0xFFFFFFFF); }), first);
}

TEST_F(TextObject, KeptTextsLookTheSameAfterTheSheetGrows) {
    // A new text object's sheet has a few shelves; 40 wide texts, one to a
    // shelf, make it grow several times without pushing any run off it, and
    // the first text, kept all along, is drawn from the grown sheet.
    ID3DXFont* fresh = freshText();
    ASSERT_NE(fresh, nullptr);
    auto draw = [fresh](const std::string& s, int32_t y) {
        RECT rect{0, y, 640, y + 18};
        fresh->Begin();
        fresh->DrawTextA(s.c_str(), -1, &rect, DT_NOPREFIX, 0xFFFFFFFF);
        fresh->End();
    };
    const std::string first_text = "kept " + wideText(0);
    const std::vector<uint32_t> first = frame([&] { draw(first_text, 40); });
    const std::vector<uint32_t> crowded = frame([&] {
        for (int i = 1; i <= 40; ++i)
            draw(wideText(i), 100 + 4 * i);
        draw(first_text, 40);
    });
    for (int y = 40; y < 58; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(crowded[static_cast<size_t>(y * 640 + x)], first[static_cast<size_t>(y * 640 + x)])
                << x << "," << y;
    EXPECT_EQ(frame([&] { draw(first_text, 40); }), first);
    // The shared object, whose sheet has long been grown, draws it alike.
    EXPECT_EQ(frame([&] { drawString(first_text.c_str(), 0, 40, 0xFFFFFFFF); }), first);
    fresh->Release();
}

TEST_F(TextObject, EveryLineOfATextIsDrawn) {
    const std::vector<uint32_t> two = frame([] { drawString("ab\ncd", 20, 30, 0xFFFFFFFF); });
    const std::vector<uint32_t> apart = frame([] {
        drawString("ab", 20, 30, 0xFFFFFFFF);
        drawString("cd", 20, 48, 0xFFFFFFFF);
    });
    EXPECT_EQ(two, apart);

    // A line of nothing but an underlined blank still shows its underline.
    const std::vector<uint32_t> underline = frame([] {
        RECT rect{20, 30, 200, 100};
        text->DrawTextA("x\n& ", -1, &rect, 0, 0xFFFFFFFF);
    });
    const int y = 30 + 18 + std::min(atlas.cell.baseline + 1, 17);
    for (int x = 20; x < 29; ++x)
        EXPECT_EQ(underline[static_cast<size_t>(y * 640 + x)], 0xFFFFFFu) << x;
    EXPECT_EQ(underline[static_cast<size_t>(y * 640 + 29)], 0x000040u);
}

TEST_F(TextObject, ATextTooWideForARunIsDrawnCharacterByCharacterAlike) {
    // The screen shows the first 71 characters.
    const std::string wide = tooWideText();
    const std::string shown = wide.substr(0, 72);
    const std::vector<uint32_t> whole = frame([&wide] { drawString(wide.c_str(), 0, 100, 0xFFFFFF00); });
    const std::vector<uint32_t> part = frame([&shown] { drawString(shown.c_str(), 0, 100, 0xFFFFFF00); });
    EXPECT_EQ(whole, part);
}

TEST_F(TextObject, PreparedTextsDrawAsTextsDrawnStraightAway) {
    // Two new text objects: one draws each text straight away, the other
    // prepares it first (out of any batch, or inside one).
    ID3DXFont* straight = freshText();
    ID3DXFont* prepared = freshText();
    ASSERT_TRUE(straight != nullptr && prepared != nullptr);
    struct Case {
        std::string text;
        RECT rect;
        uint32_t format;
    };
    std::vector<Case> cases = {
        {"E&g", {100, 200, 640, 480}, DT_NOPREFIX},
        {"R&D && &x", {10, 20, 640, 480}, 0},
        {"two\nlines", {-4, -9, 640, 480}, 0},
        {"centred", {0, 100, 640, 200}, DT_CENTER | DT_SINGLELINE | DT_VCENTER},
        {"cut at the rectangle's edge", {30, 40, 120, 50}, 0},
        {"wrapped at blanks, line after line, within the rectangle", {0, 300, 200, 480}, DT_WORDBREAK},
    };
    auto draw = [](ID3DXFont* font, const Case& c) {
        RECT rect = c.rect;
        font->Begin();
        font->DrawTextA(c.text.c_str(), -1, &rect, c.format, 0xFFFFFF00);
        font->End();
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> expected = frame([&] { draw(straight, c); });
        EXPECT_EQ(frame([&] {
                      EXPECT_EQ(prepared->Prepare(c.text.c_str(), -1, &c.rect, c.format), D3D_OK);
                      draw(prepared, c);
                  }),
                  expected)
            << c.text;
    }

    // More texts prepared than the sheet holds: those pushed off it again
    // before they are drawn are made anew, and the frame is the same.
    cases.clear();
    for (int i = 0; i < 200; ++i)
        cases.push_back(Case{wideText(1000 + i), {0, 2 * i, 640, 480}, DT_NOPREFIX});
    const std::vector<uint32_t> expected = frame([&] {
        for (const Case& c : cases)
            draw(straight, c);
    });
    EXPECT_EQ(frame([&] {
                  prepared->Begin();
                  for (const Case& c : cases)
                      prepared->Prepare(c.text.c_str(), -1, &c.rect, c.format);
                  prepared->End();
                  for (const Case& c : cases)
                      draw(prepared, c);
              }),
              expected);

    // Preparing draws nothing, and a measure prepares nothing.
    const std::vector<uint32_t> empty = frame([] {});
    const RECT rect{0, 0, 640, 480};
    EXPECT_EQ(frame([&] { prepared->Prepare("not drawn", -1, &rect, 0); }), empty);
    EXPECT_EQ(prepared->Prepare("measured", -1, &rect, DT_CALCRECT), D3D_OK);
    EXPECT_EQ(prepared->Prepare(nullptr, -1, &rect, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(prepared->Prepare("no rectangle", -1, nullptr, 0), D3DERR_INVALIDCALL);
    straight->Release();
    prepared->Release();
}

TEST_F(TextObject, TextsInOneBatchDrawAsTextsEachInABatchOfItsOwn) {
    // Two new text objects: one draws each text in a batch of its own, the
    // other all of them between one Begin and End, where it gathers their quads
    // and draws them together. Overlapping texts in colours of their own keep
    // their order; a text too wide for a run comes from the other texture; and
    // 200 wide texts make the sheet grow and then push runs off it, texts of
    // the same batch among them.
    ID3DXFont* alone = freshText();
    ID3DXFont* together = freshText();
    ASSERT_TRUE(alone != nullptr && together != nullptr);
    struct Text {
        std::string text;
        int32_t x, y;
        D3DCOLOR colour;
    };
    std::vector<Text> texts = {
        {"first, under the next", 10, 10, 0xFFFF0000},
        {"second, over the first", 14, 14, 0x80FFFFFF},
        {tooWideText(), 0, 40, 0xFF00FF00},
        {"after the wide one", 20, 44, 0xFF0000FF},
    };
    for (int i = 0; i < 200; ++i)
        texts.push_back({wideText(2000 + i), 0, 60 + 2 * i, 0xFFFFFF00 - static_cast<D3DCOLOR>(i)});
    texts.push_back({"first, under the next", 300, 10, 0xFFFFFFFF});
    texts.push_back({wideText(2000), 0, 470, 0xFF00FFFF});
    auto draw = [](ID3DXFont* font, const Text& t) {
        RECT rect{t.x, t.y, 0, 0};
        font->DrawTextA(t.text.c_str(), -1, &rect, DT_CALCRECT | DT_NOPREFIX, 0);
        font->DrawTextA(t.text.c_str(), -1, &rect, DT_NOPREFIX, t.colour);
    };
    const std::vector<uint32_t> expected = frame([&] {
        for (const Text& t : texts) {
            alone->Begin();
            draw(alone, t);
            alone->End();
        }
    });
    EXPECT_EQ(frame([&] {
                  together->Begin();
                  for (const Text& t : texts)
                      draw(together, t);
                  together->End();
              }),
              expected);
    alone->Release();
    together->Release();
}

// Whether a frame changed a texture after a draw had sampled it (a renderer
// that queues draws must then finish them first), and how many of its draws
// sampled a texture it had changed (those that drew new text).
struct TextureUse {
    bool changed_after_draw = false;
    int draws_of_changed = 0;
};

TextureUse textureUse(const std::vector<GlEvent>& events) {
    TextureUse use;
    std::set<GLuint> drawn, changed;
    for (const GlEvent& event : events) {
        if (event.kind == GlEvent::upload) {
            use.changed_after_draw |= event.texture != 0 && drawn.count(event.texture) != 0;
            changed.insert(event.texture);
        } else {
            use.draws_of_changed += changed.count(event.texture) != 0 ? 1 : 0;
            drawn.insert(event.texture);
        }
    }
    return use;
}

TEST_F(TextObject, TheConsoleChangesTheSheetOnlyBeforeItDrawsFromIt) {
    // A console font of its own, whose sheet is new: the console's first
    // frames, then frames with new texts, some of them lines already on it.
    // Each frame's texts, new and kept, are one draw from the sheet.
    ASSERT_EQ(console_font, nullptr);
    createFont(device);
    ASSERT_NE(console_font, nullptr);
    console_buffer.clear();
    console_editor = OVLineEditorBasic();
    console_visible = true;
    frame_clock.frame_time = 0.016f;
    scroll_offset = 0;
    const struct {
        const char* what;
        std::function<void()> change;
    } frames[] = {
        {"the first frame, with the banner",
         [] {
             for (int i = 0; i < 5; ++i)
                 consolePrint("banner line " + std::to_string(i));
         }},
        {"a new line and a typed one",
         [] {
             consolePrint("ORVEN v0.0028");
             console_editor.setText("load game.so");
         }},
        {"scrolled back: the separator", [] { scroll_offset = 2; }},
        {"thirty new wide lines: the sheet grows",
         [] {
             scroll_offset = 0;
             for (int i = 0; i < 30; ++i)
                 consolePrint(wideText(i).substr(0, 80));
         }},
    };
    for (const auto& f : frames) {
        f.change();
        gl_events.clear();
        gl_recording = true;
        frame([] { drawConsole(); });
        gl_recording = false;
        const TextureUse use = textureUse(gl_events);
        EXPECT_FALSE(use.changed_after_draw) << f.what;
        EXPECT_EQ(use.draws_of_changed, 1) << f.what;
    }
    console_buffer.clear();
    destoryFont();
}

TEST_F(TextObject, CallsOutOfOrderFailWithoutHarm) {
    EXPECT_LT(text->End(), 0);
    EXPECT_EQ(text->Begin(), D3D_OK);
    EXPECT_LT(text->Begin(), 0);
    EXPECT_EQ(text->End(), D3D_OK);
    EXPECT_EQ(text->DrawTextA(nullptr, -1, nullptr, 0, 0), 0);
    ID3DXFont* none = nullptr;
    EXPECT_LT(D3DXCreateFont(nullptr, nullptr, &none), 0);
    EXPECT_EQ(none, nullptr);
}

} // namespace
