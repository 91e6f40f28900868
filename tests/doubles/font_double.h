// A recording stand-in for fonts: the descriptions asked for, the text objects
// made, and every Begin, DrawTextA and End with its arguments. Measuring lays
// text out in a 9 by 18 cell, one line per line feed, as the real font does.
#pragma once

#include <string>
#include <vector>

#include "platform/font.h"

namespace doubles {

struct TextCall {
    std::string call; // "Begin", "DrawTextA", "End", "Prepare", "Release"
    std::string text;
    int32_t count = 0;
    RECT rect_in{};
    RECT rect_out{};
    uint32_t format = 0;
    D3DCOLOR colour = 0;
};

extern std::vector<TextCall> text_calls;
extern std::vector<FontDescription> fonts_created;
extern std::vector<std::string> face_names; // the descriptions' face names, kept
extern int fonts_deleted;
extern int font_objects_alive;

// What the next createFont / D3DXCreateFont answer.
extern bool system_font_available;
extern HRESULT create_text_font_result;

// Only the draws (DrawTextA without DT_CALCRECT): text, x, y, colour.
struct Draw {
    std::string text;
    int32_t x, y;
    D3DCOLOR colour;
    bool operator==(const Draw&) const = default;
};
std::vector<Draw> draws();

void resetFont();

} // namespace doubles
