// The console output buffer: every line printed to the console during the run.
//
// Everything that has something to tell the user prints through `consolePrint`
// (modules through HostServices::consolePrint). The overlay shows the newest
// lines, Page Up and Page Down move `scroll_offset`, `cls` empties the buffer and
// `dumpconsole` writes it to a file. Nothing reads the lines back as data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/text_lines.h"
#include "orven/orven_module.h"

// Oldest first; one entry per printed text, stored unchanged (a text holding a
// line feed is still one entry). Only `cls` removes entries.
extern TextLines console_buffer;

// How many times `cls` has emptied the buffer: what was printed since a moment
// is the entries past that moment's size while this count stays the same.
extern uint64_t console_clears;

// How many of the newest entries the overlay skips; 0 shows the newest entry on
// the bottom row. Printing leaves it alone, so a scrolled view keeps its place.
extern int32_t scroll_offset;

// Appends a copy of `text` as one new entry.
void consolePrint(const char* text);
inline void consolePrint(const std::string& text) {
    consolePrint(text.c_str());
}
// Appends the parts joined as one new entry, as consolePrint of their
// concatenation would (a NUL byte ends the text), without making that
// concatenation first.
void consolePrintJoined(std::initializer_list<std::string_view> parts);
// consolePrintJoined of parts known to hold no NUL byte (a registered name, a
// number's text), which need no search for one. Inline, so that the parts'
// count and a literal's length are known where they are copied: `set` prints
// its confirmation this way for every line of a script.
inline void consolePrintJoinedWithoutNul(std::initializer_list<std::string_view> parts) {
    std::size_t length = 0;
    for (std::string_view part : parts)
        length += part.size();
    char* end = console_buffer.append(length);
    for (std::string_view part : parts) {
        if (!part.empty())
            std::memcpy(end, part.data(), part.size());
        end += part.size();
    }
}

// Commands: `cls` and `dumpconsole <file>`.
void clsCommand(ArgList* args);
void dumpconsoleCommand(ArgList* args);
