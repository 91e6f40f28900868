/*
 * Draws the console's title, output lines and input line as text for one frame. drawConsole first
 * picks the visible entries from console_buffer by scroll_offset, then prepares every string, then
 * draws the same strings between beginTexts and endTexts.
 */
#include "console/overlay.h"

#include <array>
#include <cstddef>
#include <string>

#include "console/console_buffer.h"
#include "console/focus.h"
#include "console/variables.h"
#include "text/console_font.h"
#include "text/line_editor.h"

const char* const console_separator =
    " \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/  \\/";

void drawConsole() {
    if (!console_visible)
        return;

    const float rate = 1.0f / frame_time;
    const std::string title = "ORVEN " + version_text + " - " + formatFloat(rate, 2) + "fps";

    if (console_buffer.empty())
        scroll_offset = 0;
    // Computed once, after the reset above, and used by both passes, so the separator is prepared
    // exactly when it is drawn.
    const bool scrolled = !console_buffer.empty() && scroll_offset > 0;

    // Entry k counts back from the newest (k = 0); row r = k - scroll_offset.
    struct Row {
        // A view into console_buffer, not a copy, so the buffer must not be cleared before the
        // last draw below.
        TextLine line;
        int32_t y;
    };
    std::array<Row, console_rows> rows;
    size_t shown = 0;
    const auto entries = static_cast<int64_t>(console_buffer.size());
    const int64_t first = scroll_offset > 0 ? scroll_offset : 0;
    // With 100 entries and an offset of 3, k runs from 3 to 32: row 0 takes entry 96 at y 427, row
    // 29 takes entry 67 at y 50.
    for (int64_t k = first; k < entries && k - scroll_offset < console_rows; ++k) {
        const int64_t row = k - scroll_offset;
        rows[shown++] = Row{console_buffer[static_cast<std::size_t>(entries - 1 - k)],
                            static_cast<int32_t>(console_newest_row_y - console_row_height * row)};
    }

    // Every text is ready before the first is drawn, so that the font changes
    // its texture once, not after each draw that sampled it.
    prepareText(title.c_str(), 0, 0);
    console_editor.prepare(0.0f, static_cast<float>(console_input_y));
    if (scrolled)
        prepareText(console_separator, 0, console_separator_y);
    for (size_t i = 0; i < shown; ++i)
        prepareText(rows[i].line.c_str(), 0, rows[i].y);

    beginTexts();
    drawText(title.c_str(), 0, 0, console_title_colour);
    console_editor.draw(0.0f, static_cast<float>(console_input_y), console_input_colour, 0);
    if (scrolled)
        drawText(console_separator, 0, console_separator_y, console_separator_colour);
    for (size_t i = 0; i < shown; ++i)
        drawText(rows[i].line.c_str(), 0, rows[i].y, console_line_colour);
    endTexts();
}
