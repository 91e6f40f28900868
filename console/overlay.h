// The console overlay: text drawn over the scene while the console is open.
//
// No background panel, only text, all at x = 0:
//   y 0        the title, "ORVEN <version> - <frame rate>fps", green
//   y 50..427  up to 30 output lines, the newest shown at 427, each older one
//              13 pixels higher, yellow
//   y 440      a separator while the view is scrolled back, white
//   y 460      the line editor's input line, white
// With scroll_offset s the s newest entries are hidden. The cost of a frame does
// not depend on the buffer's length: at most 33 strings, found by index.
#pragma once

#include <cstdint>
#include <string>

#include "orven/orven_module.h"

inline constexpr D3DCOLOR console_title_colour = 0xFF00FF00;
inline constexpr D3DCOLOR console_line_colour = 0xFFFFFF00;
inline constexpr D3DCOLOR console_separator_colour = 0xFFFFFFFF;
inline constexpr D3DCOLOR console_input_colour = 0xFFFFFFFF;
inline constexpr int32_t console_rows = 30;
inline constexpr int32_t console_newest_row_y = 427;
inline constexpr int32_t console_row_height = 13;
inline constexpr int32_t console_separator_y = 440;
inline constexpr int32_t console_input_y = 460;

// Twenty "\/" pairs, two blanks apart, after one blank: 79 characters.
extern const char* const console_separator;

// "v0.0028": start-up's version, which the title and `--version` show. Defined
// with the other process-wide objects (app/globals.cpp).
extern std::string version_text;
// Seconds from the frame before to the latest, exact to the millisecond, which
// the title's frame rate and the camera's motion (graphics/camera.h) read: a
// read-only view of the main loop's `frame_clock.frame_time` (app/mainloop.h),
// bound by the wiring in app/globals.cpp.
extern const float& frame_time;

// Called once per frame by the main loop with the "console" layer selected;
// draws nothing while the console is closed. Finding the buffer empty puts
// scroll_offset back to 0.
void drawConsole();
