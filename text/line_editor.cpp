/*
 * Turns key events into edits of one string and a cursor index, and renders that string into the
 * cells right of x. handleKey sorts an event by modifier state and passes it to the small editing
 * methods, which keep cursor between 0 and the text's length; the string and iterator positions
 * taken from it depend on that. Drawing goes from blinkDue through viewStart to lineWith, with
 * prepare taking the same path ahead of draw but storing nothing. Lines finished by Enter or by a
 * paste are set aside until the caller collects them.
 */
#include "text/line_editor.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/input_devices.h"
#include "text/console_font.h"

namespace {

// One key of the table that handleKey searches; code is compared with the event's dwOfs.
struct CharKey {
    uint32_t code;
    char plain;
    char shifted;
};

// The US layout. The keypad's characters do not depend on Shift.
constexpr CharKey char_keys[] = {
    {DIK_Q, 'q', 'Q'},       {DIK_W, 'w', 'W'},           {DIK_E, 'e', 'E'},
    {DIK_R, 'r', 'R'},       {DIK_T, 't', 'T'},           {DIK_Y, 'y', 'Y'},
    {DIK_U, 'u', 'U'},       {DIK_I, 'i', 'I'},           {DIK_O, 'o', 'O'},
    {DIK_P, 'p', 'P'},       {DIK_A, 'a', 'A'},           {DIK_S, 's', 'S'},
    {DIK_D, 'd', 'D'},       {DIK_F, 'f', 'F'},           {DIK_G, 'g', 'G'},
    {DIK_H, 'h', 'H'},       {DIK_J, 'j', 'J'},           {DIK_K, 'k', 'K'},
    {DIK_L, 'l', 'L'},       {DIK_Z, 'z', 'Z'},           {DIK_X, 'x', 'X'},
    {DIK_C, 'c', 'C'},       {DIK_V, 'v', 'V'},           {DIK_B, 'b', 'B'},
    {DIK_N, 'n', 'N'},       {DIK_M, 'm', 'M'},           {DIK_1, '1', '!'},
    {DIK_2, '2', '@'},       {DIK_3, '3', '#'},           {DIK_4, '4', '$'},
    {DIK_5, '5', '%'},       {DIK_6, '6', '^'},           {DIK_7, '7', '&'},
    {DIK_8, '8', '*'},       {DIK_9, '9', '('},           {DIK_0, '0', ')'},
    {DIK_MINUS, '-', '_'},   {DIK_EQUALS, '=', '+'},      {DIK_SEMICOLON, ';', ':'},
    {DIK_GRAVE, '`', '~'},   {DIK_COMMA, ',', '<'},       {DIK_PERIOD, '.', '>'},
    {DIK_SLASH, '/', '?'},   {DIK_APOSTROPHE, '\'', '"'}, {DIK_BACKSLASH, '\\', '|'},
    {DIK_SPACE, ' ', ' '},   {DIK_NUMPAD0, '0', '0'},     {DIK_NUMPAD1, '1', '1'},
    {DIK_NUMPAD2, '2', '2'}, {DIK_NUMPAD3, '3', '3'},     {DIK_NUMPAD4, '4', '4'},
    {DIK_NUMPAD5, '5', '5'}, {DIK_NUMPAD6, '6', '6'},     {DIK_NUMPAD7, '7', '7'},
    {DIK_NUMPAD8, '8', '8'}, {DIK_NUMPAD9, '9', '9'},     {DIK_SUBTRACT, '-', '-'},
    {DIK_ADD, '+', '+'},     {DIK_MULTIPLY, '*', '*'},    {DIK_DIVIDE, '/', '/'},
    {DIK_DECIMAL, '.', '.'},
};

// The keypad digit a scan code stands for, or -1.
int keypadDigit(uint32_t code) {
    // The digits are listed one by one because the keypad's scan codes follow its rows, not the
    // digits' values.
    switch (code) {
    case DIK_NUMPAD0:
        return 0;
    case DIK_NUMPAD1:
        return 1;
    case DIK_NUMPAD2:
        return 2;
    case DIK_NUMPAD3:
        return 3;
    case DIK_NUMPAD4:
        return 4;
    case DIK_NUMPAD5:
        return 5;
    case DIK_NUMPAD6:
        return 6;
    case DIK_NUMPAD7:
        return 7;
    case DIK_NUMPAD8:
        return 8;
    case DIK_NUMPAD9:
        return 9;
    default:
        return -1;
    }
}

constexpr std::string_view prompt = "---> ";

// The cells from x to the screen's edge that the text of a line with the prompt
// has; a screen too narrow for a marker, the cursor and a marker after the
// prompt still shows those three.
uint32_t textCells(int32_t x) {
    // On a 640 pixel screen with 9 pixel cells, x = 0 gives 71 cells, so 66 remain after the five
    // of the prompt. At x = 595 only 5 cells are left and the result is 3. That minimum also keeps
    // the unsigned subtraction here, and shown - 3 in viewStart, from wrapping.
    const auto cells = static_cast<uint32_t>(consoleColumns(x));
    return cells > prompt.size() + 3 ? cells - static_cast<uint32_t>(prompt.size()) : 3;
}

// The run clock's seconds (the main loop's elapsedSeconds), as a double: a
// float of seconds would stop the blink once the run passes 2^20 seconds.
double blinkSeconds() {
    return static_cast<double>(platform::runMilliseconds()) * 0.001;
}

} // namespace

// Starting from the current clock keeps the first cursor glyph up for its full interval.
OVLineEditorBasic::OVLineEditorBasic() : lastBlink(blinkSeconds()) {}

void OVLineEditorBasic::draw(float x, float y, D3DCOLOR colour, uint32_t) {
    if (blinkDue()) {
        lastBlink = blinkSeconds();
        cursorHidden = !cursorHidden;
        cursorGlyph.assign(1, cursorHidden ? ' ' : '_');
    }
    const auto left = static_cast<int32_t>(std::trunc(x));
    // viewStart reads the previous shownFrom, so the view scrolls from where the last draw left
    // it. A line that fits stores 0 and so resets the scroll.
    shownFrom = viewStart(left);
    drawText(lineWith(cursorGlyph, left, shownFrom).c_str(), left, static_cast<int32_t>(std::trunc(y)),
             colour);
}

void OVLineEditorBasic::prepare(float x, float y) const {
    // When a toggle is due, this picks the glyph draw will switch to, the opposite of the current
    // state. Moving lastBlink here would make draw miss its toggle.
    const std::string glyph = blinkDue() ? std::string(1, cursorHidden ? '_' : ' ') : cursorGlyph;
    const auto left = static_cast<int32_t>(std::trunc(x));
    prepareText(lineWith(glyph, left, viewStart(left)).c_str(), left, static_cast<int32_t>(std::trunc(y)));
}

bool OVLineEditorBasic::blinkDue() const {
    return blinkSeconds() > lastBlink + 0.2;
}

uint32_t OVLineEditorBasic::viewStart(int32_t x) const {
    const auto cells = static_cast<uint32_t>(text.size()) + 1; // the cursor glyph has one
    const uint32_t shown = textCells(x);
    if (cells <= shown)
        return 0;
    // The context on each side, never so much that the cursor could not stand
    // between the two markers with it.
    const uint32_t context = std::min(scroll_context, (shown - 3) / 2);
    const uint32_t last = cells - shown; // the start that shows the end
    // With 100 characters and 66 cells, last is 101 - 66 = 35 and context is 8. A cursor at 60
    // with start 0 needs 70 cells, so start becomes 4: the cursor lands in cell 56, eight
    // characters follow it, and the ">" takes cell 65. Going back from start 35 to cursor 40, 40 <
    // 44 moves start to 31. The clamp to last matters when the text has become shorter since the
    // last draw.
    uint32_t start = std::min(shownFrom, last);
    // Behind the "<" lie the cells up to start; the cursor stays after the context.
    if (start > 0 && cursor < start + 1 + context)
        start = cursor > 1 + context ? cursor - 1 - context : 0;
    // And before the context that comes before the ">".
    if (start < last && cursor + 2 + context > start + shown)
        start = std::min(cursor + 2 + context - shown, last);
    return start;
}

std::string OVLineEditorBasic::lineWith(const std::string& glyph, int32_t x, uint32_t start) const {
    std::string line = text.substr(0, cursor) + glyph + text.substr(cursor);
    const uint32_t shown = textCells(x);
    if (text.size() + 1 <= shown)
        return std::string(prompt) + line;
    // start counts cells of the line with the glyph already in it, as viewStart does. The markers
    // overwrite the end cells instead of being added, so the part never grows wider than shown.
    std::string part = line.substr(start, shown);
    if (start > 0)
        part.front() = '<';
    if (start + shown < text.size() + 1)
        part.back() = '>';
    return std::string(prompt) + part;
}

void OVLineEditorBasic::onEnter() {
    text.clear();
    cursor = 0;
}

void OVLineEditorBasic::onUpArrow() {}
void OVLineEditorBasic::onDownArrow() {}

void OVLineEditorBasic::insert(char c) {
    text.insert(text.begin() + cursor, c);
    ++cursor;
}

void OVLineEditorBasic::wordRight() {
    // The rest of the current word goes first, then the blanks after it: in "foo  bar" a cursor at
    // 1 passes 3 and stops at 5.
    while (cursor < text.size() && text[cursor] != ' ')
        ++cursor;
    while (cursor < text.size() && text[cursor] == ' ')
        ++cursor;
}

uint32_t OVLineEditorBasic::wordStartBefore() const {
    uint32_t at = cursor;
    if (text.empty() || at == 0)
        return at;
    // Steps back over blanks, then over the word, which leaves at on the blank before it; the last
    // loop moves forward to the word's first letter. In "foo bar  " with the cursor at 9, at goes
    // 8, 6, 3 and then 4.
    --at;
    while (at > 0 && text[at] == ' ')
        --at;
    while (at > 0 && text[at] != ' ')
        --at;
    if (at > 0)
        while (at < text.size() && text[at] == ' ')
            ++at;
    return at;
}

void OVLineEditorBasic::deleteWordBefore() {
    const uint32_t start = wordStartBefore();
    // wordStartBefore never returns a position past the cursor, so the unsigned length cannot
    // wrap.
    text.erase(start, cursor - start);
    cursor = start;
}

void OVLineEditorBasic::insert(const std::string& piece) {
    text.insert(cursor, piece);
    cursor += static_cast<uint32_t>(piece.size());
}

void OVLineEditorBasic::paste() {
    const std::string pasted = platform::clipboardText();
    std::string piece; // what is typed before the next line break
    for (std::size_t at = 0; at < pasted.size(); ++at) {
        const char c = pasted[at];
        // Where char is signed, bytes from 0x80 up would be negative and fail the 0x20 test below,
        // so the comparison uses the unsigned value.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && at + 1 < pasted.size() && pasted[at + 1] == '\n')
                ++at; // CR LF is one break
            // The line must be complete and copied before onEnter empties it. With "xy", the
            // cursor at 1 and "a", CR LF, "b" pasted, "xay" is queued and "b" stays in the editor.
            // Two breaks in a row queue an empty line.
            insert(piece);
            piece.clear();
            pastedLines.push_back(text);
            onEnter();
        } else if (c == '\t') {
            piece += ' ';
        } else if (byte >= 0x20 && byte != 0x7F) {
            piece += c;
        }
    }
    insert(piece);
}

std::vector<std::string> OVLineEditorBasic::takePastedLines() {
    std::vector<std::string> lines;
    // The swap hands over the queue and leaves an empty one, so no line is returned twice.
    lines.swap(pastedLines);
    return lines;
}

void OVLineEditorBasic::handleKey(const DIDEVICEOBJECTDATA* event) {
    // Cleared on every event, key releases included, so the caller has to ask isEnterPressed
    // before passing the next one.
    enterPressed = false;
    const uint32_t code = event->dwOfs;
    const bool down = (event->dwData & INPUT_DOWN) != 0;

    // Modifiers come before the check that drops releases, because their releases have to reset
    // the flags.
    switch (code) {
    case DIK_LSHIFT:
    case DIK_RSHIFT:
        shiftDown = down;
        return;
    case DIK_LCONTROL:
    case DIK_RCONTROL:
        ctrlDown = down;
        return;
    case DIK_LMENU:
    case DIK_RMENU:
        altDown = down;
        if (!down) {
            // Typing 6 and 5 gives 65, "A"; 321 gives the same, since 321 - 256 = 65. Overflow of
            // the 16-bit altCode does not change the low 8 bits.
            const char typed = static_cast<char>(altCode & 0xFF);
            if (typed != '\0')
                insert(typed);
            altCode = 0;
        }
        return;
    default:
        break;
    }
    if (!down)
        return;

    // Alt is tested before Ctrl and before the character table; otherwise the keypad digits would
    // be typed as text too.
    if (altDown) {
        const int digit = keypadDigit(code);
        if (digit >= 0)
            altCode = static_cast<uint16_t>(altCode * 10 + digit);
        return;
    }
    if (ctrlDown) {
        switch (code) {
        case DIK_LEFT:
            cursor = wordStartBefore();
            break;
        case DIK_RIGHT:
            wordRight();
            break;
        case DIK_W:
            deleteWordBefore();
            break;
        case DIK_A:
            cursor = 0;
            break;
        case DIK_E:
            cursor = static_cast<uint32_t>(text.size());
            break;
        case DIK_U:
            text.clear();
            cursor = 0;
            break;
        case DIK_V:
            paste();
            break;
        default:
            break;
        }
        return;
    }

    for (const CharKey& key : char_keys) {
        if (key.code == code) {
            insert(shiftDown ? key.shifted : key.plain);
            return;
        }
    }
    switch (code) {
    case DIK_BACK:
        if (!text.empty() && cursor > 0) {
            --cursor;
            text.erase(cursor, 1);
        }
        break;
    case DIK_DELETE:
        if (!text.empty() && cursor < text.size())
            text.erase(cursor, 1);
        break;
    case DIK_LEFT:
        if (cursor > 0)
            --cursor;
        break;
    case DIK_RIGHT:
        if (cursor < text.size())
            ++cursor;
        break;
    case DIK_HOME:
        cursor = 0;
        break;
    case DIK_END:
        cursor = static_cast<uint32_t>(text.size());
        break;
    case DIK_RETURN:
    case DIK_NUMPADENTER:
        enterPressed = true;
        // Copied before onEnter, which clears text.
        entered = text;
        onEnter();
        break;
    case DIK_UP:
        onUpArrow();
        break;
    case DIK_DOWN:
        onDownArrow();
        break;
    case DIK_INSERT:
        if (shiftDown)
            paste();
        break;
    default:
        break;
    }
}

void OVLineEditorBasic::setText(std::string line) {
    text = std::move(line);
    // shownFrom is left alone, since viewStart fits it to the new length at the next draw.
    cursor = static_cast<uint32_t>(text.size());
}
