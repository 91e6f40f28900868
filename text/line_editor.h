// The console's line editor: turns keyboard events into one line of text with a
// cursor, and draws it with a prompt and a blinking cursor. It maps scan codes to
// characters itself, for a US layout (so what it inserts does not depend on the
// system's keyboard settings), and knows nothing of commands or history.
//
// The console's key handler (console/focus.h) passes it every event it does not
// use itself, then asks `isEnterPressed` and runs the line that Enter entered
// (`enteredLine`: the press empties the line being edited), then the lines a
// paste entered (`takePastedLines`). The overlay calls `prepare`, then `draw`, every
// frame while the console is shown.
//
// Keys: the US character keys (Shift picks the second character; there is no
// Caps Lock), the keypad's digits and operators, Backspace, Delete, Left, Right,
// Home, End, both Enters, and Shift+Insert, which pastes. While Ctrl is held
// only these count: Left and Right move by words (words are separated by
// blanks), W deletes the word before the cursor (back to where Ctrl+Left goes),
// A and E go to the start and the end, U empties the line, V pastes. While Alt
// is held only the keypad digits count: they build a character code, and
// releasing Alt inserts the character of its low 8 bits (none for 0). Releases
// of other keys are ignored.
//
// Pasting types the clipboard's text at the cursor, and each line break in it
// (CR, LF or CR LF) enters the line as Enter would (onEnter empties it): the
// line, the text that stood around the cursor included for the first, waits in
// `takePastedLines`, and what follows the last break stays in the line. A tab
// pastes as a blank, other control characters are dropped, the code page's
// upper half is kept byte for byte, as an Alt code inserts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orven/orven_module.h"

class OVLineEditorBasic {
public:
    OVLineEditorBasic();

    // Draws "---> ", the text before the cursor, the cursor glyph, and the rest,
    // at (x, y) truncated to whole pixels. The glyph toggles between "_" and " "
    // on the first draw more than 0.2 seconds after the last toggle. `reserved`
    // is ignored.
    // A line wider than the cells from x to the screen's edge
    // (text/console_font.h, consoleColumns) keeps its prompt and shows the part
    // of the text that fills the rest, "<" in its first cell where text lies
    // before it and ">" in its last where text lies after. The part follows the
    // cursor: it moves only as far as it must to keep the cursor and up to
    // `scroll_context` characters beside it, on either side, in view.
    virtual void draw(float x, float y, D3DCOLOR colour, uint32_t reserved);
    // Gets the console font ready for what a draw at (x, y) now would show
    // (text/console_font.h, prepareText), changing nothing here.
    void prepare(float x, float y) const;
    // Enter: empties the line.
    virtual void onEnter();
    // Hooks for editors built on this one; this one does nothing.
    virtual void onUpArrow();
    virtual void onDownArrow();

    void handleKey(const DIDEVICEOBJECTDATA* event);
    std::string getText() const { return text; }
    // Replaces the line; the cursor goes to its end.
    void setText(std::string line);
    // Whether the last event given to handleKey was an Enter press.
    bool isEnterPressed() const { return enterPressed; }
    // The line as it stood when the last Enter press emptied it.
    const std::string& enteredLine() const { return entered; }
    // The lines pastes entered since the last call, oldest first; the list is
    // empty afterwards.
    std::vector<std::string> takePastedLines();

    // Characters kept in view on either side of the cursor of a line too wide
    // to show whole, where the line has them (fewer on a very narrow screen).
    static constexpr uint32_t scroll_context = 8;

    std::string text;
    std::string cursorGlyph = "_";
    bool shiftDown = false;
    bool altDown = false;
    bool ctrlDown = false;
    bool cursorHidden = false;
    bool enterPressed = false;
    uint16_t altCode = 0;
    uint32_t cursor = 0; // 0 to text's length
    double lastBlink;    // the clock, in seconds, at the last blink toggle

private:
    bool blinkDue() const;
    // Where the shown part of the text starts for a draw at x: 0 while the line
    // fits, otherwise `shownFrom` moved as little as keeps the cursor in view.
    uint32_t viewStart(int32_t x) const;
    // "---> " and the text, with `glyph` at the cursor, as a draw at x shows
    // it from `start` on.
    std::string lineWith(const std::string& glyph, int32_t x, uint32_t start) const;
    void insert(char c);
    void insert(const std::string& piece);
    void paste();
    // Where Ctrl+Left goes: the start of the word before the cursor, or 0.
    uint32_t wordStartBefore() const;
    void wordRight();
    void deleteWordBefore();

    std::string entered;
    std::vector<std::string> pastedLines;
    // Index into the text with the cursor glyph of the first cell the last draw
    // showed of a line too wide to show whole.
    uint32_t shownFrom = 0;
};

// The host's one editor, the console's.
extern OVLineEditorBasic console_editor;
