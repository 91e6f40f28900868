#include "console/overlay.h"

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
    drawText(title.c_str(), 0, 0, console_title_colour);

    console_editor.draw(0.0f, static_cast<float>(console_input_y), console_input_colour, 0);

    if (console_buffer.empty())
        scroll_offset = 0;
    else if (scroll_offset > 0)
        drawText(console_separator, 0, console_separator_y, console_separator_colour);

    // Entry k counts back from the newest (k = 0); row r = k - scroll_offset.
    const auto entries = static_cast<int64_t>(console_buffer.size());
    const int64_t first = scroll_offset > 0 ? scroll_offset : 0;
    for (int64_t k = first; k < entries && k - scroll_offset < console_rows; ++k) {
        const int64_t row = k - scroll_offset;
        const TextLine line = console_buffer[static_cast<std::size_t>(entries - 1 - k)];
        drawText(line.c_str(), 0, static_cast<int32_t>(console_newest_row_y - console_row_height * row),
                 console_line_colour);
    }
}
