// Text on screen against the font double: the console font's creation and
// release with their log lines, drawText's measure-then-draw, and the console
// overlay's rows, colours, separator and title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mainloop.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "console/overlay.h"
#include "doubles/font_double.h"
#include "doubles/log_capture.h"
#include "doubles/platform_doubles.h"
#include "text/console_font.h"
#include "text/line_editor.h"

namespace {

using Lines = std::vector<std::string>;
using doubles::Draw;

// The font lives in the global console_font, so each test starts with both doubles reset and ends
// by destroying whatever font it left, keeping one test's font out of the next.
class Font : public ::testing::Test {
protected:
    void SetUp() override {
        doubles::reset();
        doubles::resetFont();
    }
    void TearDown() override { destoryFont(); }
    // Taking the lines also empties the capture: after createFont's three lines are taken, the
    // next call returns only what destoryFont wrote.
    Lines newLog() { return log.take(); }
    doubles::LogCapture log;
};

TEST_F(Font, CreateAsksForTheFixedCellAndLetsTheSystemFontGo) {
    createFont(nullptr); // the font double needs no device
    // The face is logged before D3DXCreateFont is announced, so the system font has been selected
    // and named by then.
    EXPECT_EQ(newLog(),
              (Lines{"createFont()", "createFont: face double.ttf", "createFont: D3DXCreateFont()"}));
    ASSERT_EQ(doubles::fonts_created.size(), 1u);
    const FontDescription& d = doubles::fonts_created[0];
    EXPECT_EQ(d.height, 18);
    EXPECT_EQ(d.width, 9);
    EXPECT_EQ(d.escapement, 0);
    EXPECT_EQ(d.orientation, 0);
    EXPECT_EQ(d.weight, 400);
    // One expectation covers three flags, so a failure here does not say which of them was set.
    EXPECT_FALSE(d.italic || d.underline || d.strike_out);
    EXPECT_EQ(d.char_set, 0);
    EXPECT_EQ(d.out_precision, 0);
    EXPECT_EQ(d.clip_precision, 0);
    EXPECT_EQ(d.quality, 4);
    EXPECT_EQ(d.pitch_and_family, 0x30);
    EXPECT_EQ(doubles::face_names, Lines{"Fixedsys"});
    // The one deletion is of the system font that createFont looked at for its face name; the
    // console's own font is still held, as the next check shows.
    EXPECT_EQ(doubles::fonts_deleted, 1);
    EXPECT_NE(console_font, nullptr);

    // Destroying here as well as in TearDown lets the test see the pointer cleared and the object
    // count back at zero.
    destoryFont();
    EXPECT_EQ(newLog(), Lines{"destoryFont()"});
    EXPECT_EQ(console_font, nullptr);
    EXPECT_EQ(doubles::font_objects_alive, 0);
    destoryFont(); // nothing left to release: only the line
    EXPECT_EQ(newLog(), Lines{"destoryFont()"});
}

TEST_F(Font, FailuresWriteNothingMoreAndLeaveNoFont) {
    // The two ways to fail are taken in turn: first no system font to name a face from, then a
    // face but a failing D3DXCreateFont. The first must be switched back on, or the second would
    // never be reached.
    doubles::system_font_available = false;
    createFont(nullptr);
    EXPECT_EQ(console_font, nullptr);
    doubles::system_font_available = true;
    doubles::create_text_font_result = E_FAIL;
    createFont(nullptr);
    EXPECT_EQ(console_font, nullptr);
    // The first attempt lacks the face line but still announces D3DXCreateFont; the second has all
    // three. Neither adds a line about the failure itself.
    EXPECT_EQ(newLog(), (Lines{"createFont()", "createFont: D3DXCreateFont()", "createFont()",
                               "createFont: face double.ttf", "createFont: D3DXCreateFont()"}));
    EXPECT_EQ(doubles::fonts_deleted, 2);
}

TEST_F(Font, DrawTextWithoutAFontDrawsNothingAndFails) {
    // The result is an HRESULT, where a negative value means failure.
    EXPECT_LT(drawText("hello", 0, 0, 0xFFFFFFFF), 0);
    // Not even a Begin is recorded, so the missing font is noticed before a batch is opened.
    EXPECT_TRUE(doubles::text_calls.empty());
}

TEST_F(Font, DrawTextMeasuresThenDrawsIntoTheMeasuredRectangle) {
    createFont(nullptr);
    // The double's cell is 9 by 18. "hello" at 10, 20 ends at 10 + 5 * 9 = 55 and 20 + 18 = 38;
    // "one\nthree" is as wide as its longer line, 5 * 9 = 45, and two lines high, 36; "neg" runs
    // from -30 to -30 + 27 = -3.
    const struct {
        const char* text;
        int32_t x, y;
        RECT measured;
    } cases[] = {
        {"hello", 10, 20, {10, 20, 55, 38}},
        {"", 5, 6, {5, 6, 5, 6}}, // an empty string measures empty, and still makes a batch
        {"one\nthree", 0, 0, {0, 0, 45, 36}},
        {"R&D && &x", 0, 0, {0, 0, 81, 18}}, // nine characters, each its own
        {"neg", -30, -7, {-30, -7, -3, 11}}, // passed on unclamped
    };
    for (const auto& c : cases) {
        doubles::text_calls.clear();
        EXPECT_EQ(drawText(c.text, c.x, c.y, 0x7F102030), 0);
        // Begin, measure, draw, End. A fatal check, because the lines below index all four.
        ASSERT_EQ(doubles::text_calls.size(), 4u);
        const doubles::TextCall& measure = doubles::text_calls[1];
        const doubles::TextCall& draw = doubles::text_calls[2];
        EXPECT_EQ(doubles::text_calls[0].call, "Begin");
        EXPECT_EQ(measure.call, "DrawTextA");
        EXPECT_EQ(measure.text, c.text);
        // A count of -1 tells DrawText that the string ends at its null character.
        EXPECT_EQ(measure.count, -1);
        // Measured as it is drawn, "&" included, so the rectangle holds all of it.
        EXPECT_EQ(measure.format, DT_CALCRECT | DT_NOPREFIX);
        EXPECT_EQ(measure.colour, 0u);
        // Only the corner goes in; right and bottom start at zero and are filled by the
        // measurement. The filled rectangle is then seen as the draw call's input below.
        EXPECT_EQ(measure.rect_in.left, c.x);
        EXPECT_EQ(measure.rect_in.top, c.y);
        EXPECT_EQ(measure.rect_in.right, 0);
        EXPECT_EQ(measure.rect_in.bottom, 0);
        EXPECT_EQ(draw.call, "DrawTextA");
        EXPECT_EQ(draw.text, c.text);
        EXPECT_EQ(draw.count, -1);
        // "&" is an ordinary character; no wrapping, no single-line.
        EXPECT_EQ(draw.format, DT_NOPREFIX);
        EXPECT_EQ(draw.colour, 0x7F102030u);
        const RECT& r = draw.rect_in;
        // Comparing the four edges as one vector makes a mismatch print both whole rectangles.
        EXPECT_EQ(
            (std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int32_t>{c.measured.left, c.measured.top, c.measured.right, c.measured.bottom}))
            << c.text;
        EXPECT_EQ(doubles::text_calls[3].call, "End");
    }
}

// Adds an open, empty console to the font fixture. The overlay reads its state from globals, so
// each one the tests change is put back to a known value here.
class Overlay : public Font {
protected:
    void SetUp() override {
        // gtest calls only the most derived SetUp, so the base one has to be called by hand, and
        // before createFont so that the font is made on freshly reset doubles.
        Font::SetUp();
        createFont(nullptr);
        console_buffer.clear();
        scroll_offset = 0;
        console_visible = true;
        console_editor = OVLineEditorBasic();
        // The title shows the reciprocal of this, 1 / 0.016 = 62.5, so tests that do not care
        // about the rate still have a nonzero time.
        frame_clock.frame_time = 0.016f;
        doubles::text_calls.clear();
    }
    // Every call draws a new frame and forgets the calls of the one before. rows() and
    // separatorDrawn() go through here, so each of them draws a frame of its own.
    std::vector<Draw> frame() {
        doubles::text_calls.clear();
        drawConsole();
        return doubles::draws();
    }
    // The output lines drawn (yellow), top to bottom.
    std::vector<Draw> rows() {
        // Colour alone picks them out: the title is green, the input line and separator white.
        // They keep the order of drawing, so index 0 is the newest entry shown, on the lowest row
        // at y 427.
        std::vector<Draw> found;
        for (const Draw& d : frame())
            if (d.colour == 0xFFFFFF00)
                found.push_back(d);
        return found;
    }
    bool separatorDrawn() {
        // The separator is known by its height alone: 440 lies between the lowest row at 427 and
        // the input line at 460.
        for (const Draw& d : frame())
            if (d.y == 440)
                return true;
        return false;
    }
    // Numbers come from the buffer's size, so from an empty buffer the entry at index n is named
    // n, and a second call goes on counting.
    void print(int count, const std::string& prefix = "entry ") {
        for (int i = 0; i < count; ++i)
            consolePrint(prefix + std::to_string(console_buffer.size()));
    }
};

TEST_F(Overlay, EmptyBufferShowsTitleAndInputLineOnly) {
    frame_clock.frame_time = 1.0f / 60.0f;
    // With nothing to scroll through, drawing puts the offset back to 0. The full comparison below
    // also shows that this offset brings up no separator.
    scroll_offset = 5;
    EXPECT_EQ(frame(), (std::vector<Draw>{{"ORVEN v0.0028 -  60.00fps", 0, 0, 0xFF00FF00},
                                          {"---> _", 0, 460, 0xFFFFFFFF}}));
    EXPECT_EQ(scroll_offset, 0);
}

TEST_F(Overlay, TitleShowsTheFrameRateWithTwoDecimals) {
    // The number is padded to six characters, "  2.00" or "333.33"; 1000.00 needs seven and is
    // shown in full, making the title longer.
    const struct {
        float frame_time;
        const char* title;
    } cases[] = {
        {0.5f, "ORVEN v0.0028 -   2.00fps"},
        {0.001f, "ORVEN v0.0028 - 1000.00fps"},
        {0.003f, "ORVEN v0.0028 - 333.33fps"},
    };
    for (const auto& c : cases) {
        frame_clock.frame_time = c.frame_time;
        const std::vector<Draw> draws = frame();
        ASSERT_FALSE(draws.empty());
        EXPECT_EQ(draws[0], (Draw{c.title, 0, 0, 0xFF00FF00}));
    }
}

TEST_F(Overlay, FiveEntriesFromTheBottomUp) {
    print(5);
    // Rows are 13 apart going up from 427, newest first: the fifth is at 427 - 4 * 13 = 375.
    EXPECT_EQ(rows(), (std::vector<Draw>{{"entry 4", 0, 427, 0xFFFFFF00},
                                         {"entry 3", 0, 414, 0xFFFFFF00},
                                         {"entry 2", 0, 401, 0xFFFFFF00},
                                         {"entry 1", 0, 388, 0xFFFFFF00},
                                         {"entry 0", 0, 375, 0xFFFFFF00}}));
    EXPECT_FALSE(separatorDrawn());
}

TEST_F(Overlay, ThirtyNewestOfMany) {
    print(100);
    const std::vector<Draw> shown = rows();
    ASSERT_EQ(shown.size(), 30u);
    EXPECT_EQ(shown.front(), (Draw{"entry 99", 0, 427, 0xFFFFFF00}));
    // The thirtieth row holds entry 99 - 29 = 70 at 427 - 29 * 13 = 50.
    EXPECT_EQ(shown.back(), (Draw{"entry 70", 0, 50, 0xFFFFFF00}));
    for (size_t r = 0; r < shown.size(); ++r)
        EXPECT_EQ(shown[r].y, 427 - 13 * static_cast<int32_t>(r));
}

TEST_F(Overlay, ScrolledBackShowsTheSeparatorAndOlderLines) {
    print(100);
    // The offset counts entries skipped from the newest: the lowest row shows 99 - 3 = 96, the
    // highest 96 - 29 = 67.
    scroll_offset = 3;
    const std::vector<Draw> all = frame();
    const std::string separator =
        " \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/";
    ASSERT_EQ(separator.size(), 79u);
    ASSERT_GE(all.size(), 3u);
    // Drawing order is title, input line, separator, then the rows, so the separator is at index 2
    // and rows start at 3.
    EXPECT_EQ(all[2], (Draw{separator, 0, 440, 0xFFFFFFFF}));
    const std::vector<Draw> shown = rows();
    ASSERT_EQ(shown.size(), 30u);
    EXPECT_EQ(shown.front(), (Draw{"entry 96", 0, 427, 0xFFFFFF00}));
    EXPECT_EQ(shown.back(), (Draw{"entry 67", 0, 50, 0xFFFFFF00}));
}

TEST_F(Overlay, ScrollNearTheOldestShowsFewerRows) {
    print(10);
    scroll_offset = 9; // where Page Up stops: the oldest entry on the bottom row
    EXPECT_EQ(rows(), (std::vector<Draw>{{"entry 0", 0, 427, 0xFFFFFF00}}));
    EXPECT_TRUE(separatorDrawn());
    for (int32_t offset : {10, 11, 1000}) {
        scroll_offset = offset; // at or past the oldest: the separator and no lines
        EXPECT_TRUE(rows().empty());
        EXPECT_TRUE(separatorDrawn());
        // Unlike with an empty buffer, drawing leaves an offset past the oldest entry as it was.
        EXPECT_EQ(scroll_offset, offset);
    }
}

TEST_F(Overlay, ClosedConsoleDrawsNothing) {
    print(3);
    console_visible = false;
    EXPECT_TRUE(frame().empty());
    // The full call list also covers measuring, preparing and batches, which the list of draws
    // could leave out.
    EXPECT_TRUE(doubles::text_calls.empty());
}

TEST_F(Overlay, InputLineIsTheEditorsWithItsCursor) {
    console_editor.setText("load game");
    // The cursor is inserted before the character at index 4, the space, and replaces nothing.
    console_editor.cursor = 4;
    const std::vector<Draw> all = frame();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[1], (Draw{"---> load_ game", 0, 460, 0xFFFFFFFF}));
}

TEST_F(Overlay, EntriesAreDrawnWhole) {
    consolePrint("two\nlines & more");
    consolePrint("");
    const std::vector<Draw> shown = rows();
    // An entry takes one 13 pixel row whatever it holds: the empty one still uses the lowest, and
    // the two-line one starts just one step above it.
    EXPECT_EQ(shown,
              (std::vector<Draw>{{"", 0, 427, 0xFFFFFF00}, {"two\nlines & more", 0, 414, 0xFFFFFF00}}));
}

TEST_F(Overlay, EveryTextIsPreparedAsItIsDrawnBeforeTheFirstDraw) {
    // The font then puts every new text on its texture before any draw
    // samples it. The cursor's blink is due in the second frame: what the
    // editor prepares is what it then draws.
    print(40);
    scroll_offset = 3;
    console_editor.setText("exec x");
    for (int64_t advance : {0, 500}) {
        doubles::clock_counter += advance;
        doubles::text_calls.clear();
        drawConsole();
        std::vector<doubles::TextCall> prepared, drawn;
        // Turns true at the first Begin and stays so for the frame, so a Prepare between two later
        // batches fails as well.
        bool drawing = false;
        for (const doubles::TextCall& call : doubles::text_calls) {
            drawing |= call.call == "Begin";
            if (call.call == "Prepare") {
                EXPECT_FALSE(drawing) << call.text;
                prepared.push_back(call);
            } else if (call.call == "DrawTextA" && (call.format & DT_CALCRECT) == 0) {
                drawn.push_back(call);
            }
        }
        // Title, input line, separator and 30 rows.
        ASSERT_EQ(drawn.size(), 33u);
        ASSERT_EQ(prepared.size(), drawn.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            // Texts are matched by position, so they must be prepared in the order they are drawn,
            // with the same count, format and rectangle.
            EXPECT_EQ(prepared[i].text, drawn[i].text);
            EXPECT_EQ(prepared[i].count, drawn[i].count);
            EXPECT_EQ(prepared[i].format, drawn[i].format);
            const RECT &p = prepared[i].rect_in, &d = drawn[i].rect_in;
            EXPECT_EQ((std::vector<int32_t>{p.left, p.top, p.right, p.bottom}),
                      (std::vector<int32_t>{d.left, d.top, d.right, d.bottom}))
                << drawn[i].text;
        }
        // The hidden cursor leaves a space in its place, so the line keeps its length through the
        // blink.
        EXPECT_EQ(drawn[1].text, advance == 0 ? "---> exec x_" : "---> exec x ");
    }
}

TEST_F(Overlay, AtMost33StringsWhateverTheBuffersLength) {
    print(40);
    scroll_offset = 3;
    EXPECT_EQ(frame().size(), 33u);

    // A million entries scrolled back half way: still 33 strings, the right ones.
    // (What a frame costs is measured by bench/console_overlay_bench.)
    for (int i = 0; i < 1000000; ++i)
        console_buffer.push_back("line " + std::to_string(i));
    scroll_offset = 500000;
    const std::vector<Draw> all = frame();
    ASSERT_EQ(all.size(), 33u);
    EXPECT_EQ(all[3], (Draw{"line 499999", 0, 427, 0xFFFFFF00}));
    EXPECT_EQ(all[32], (Draw{"line 499970", 0, 50, 0xFFFFFF00}));
}

} // namespace
