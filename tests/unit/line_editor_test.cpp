// The line editor: key sequences against the text and cursor they leave, the
// modifier and Alt-code rules, word moves, the Ctrl line keys and pasting,
// Enter, and the drawn line with its blinking cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/clipboard_double.h"
#include "doubles/font_double.h"
#include "doubles/platform_doubles.h"
#include "platform/input_devices.h"
#include "platform/rendering_system.h"
#include "text/console_font.h"
#include "text/line_editor.h"

namespace {

// The words the key sequences in the tables are written in. Signs are reserved for press and
// release, so the keypad's plus and minus have to be spelled out as kpplus and kpminus.
const std::map<std::string, uint32_t> key_names = {
    {"a", DIK_A},
    {"b", DIK_B},
    {"c", DIK_C},
    {"x", DIK_X},
    {"q", DIK_Q},
    {"m", DIK_M},
    {"z", DIK_Z},
    {"e", DIK_E},
    {"u", DIK_U},
    {"v", DIK_V},
    {"w", DIK_W},
    {"1", DIK_1},
    {"0", DIK_0},
    {"space", DIK_SPACE},
    {"shift", DIK_LSHIFT},
    {"rshift", DIK_RSHIFT},
    {"ctrl", DIK_LCONTROL},
    {"rctrl", DIK_RCONTROL},
    {"alt", DIK_LMENU},
    {"ralt", DIK_RMENU},
    {"kp0", DIK_NUMPAD0},
    {"kp1", DIK_NUMPAD1},
    {"kp2", DIK_NUMPAD2},
    {"kp3", DIK_NUMPAD3},
    {"kp4", DIK_NUMPAD4},
    {"kp5", DIK_NUMPAD5},
    {"kp6", DIK_NUMPAD6},
    {"kp7", DIK_NUMPAD7},
    {"kp8", DIK_NUMPAD8},
    {"kp9", DIK_NUMPAD9},
    {"kpplus", DIK_ADD},
    {"kpminus", DIK_SUBTRACT},
    {"kpstar", DIK_MULTIPLY},
    {"kpslash", DIK_DIVIDE},
    {"kpdot", DIK_DECIMAL},
    {"kpenter", DIK_NUMPADENTER},
    {"left", DIK_LEFT},
    {"right", DIK_RIGHT},
    {"home", DIK_HOME},
    {"end", DIK_END},
    {"back", DIK_BACK},
    {"del", DIK_DELETE},
    {"enter", DIK_RETURN},
    {"up", DIK_UP},
    {"down", DIK_DOWN},
    {"esc", DIK_ESCAPE},
    {"tab", DIK_TAB},
    {"lbracket", DIK_LBRACKET},
    {"rbracket", DIK_RBRACKET},
    {"caps", DIK_CAPITAL},
    {"f1", DIK_F1},
    {"f12", DIK_F12},
    {"insert", DIK_INSERT},
    {"pgup", DIK_PRIOR},
    {"pgdn", DIK_NEXT},
    {"numlock", DIK_NUMLOCK},
};

// Builds an event as the device would report it: the key's code as the offset, and the high bit of
// the data set for a press and clear for a release. The remaining fields are zero.
DIDEVICEOBJECTDATA keyEvent(uint32_t code, bool down) {
    return DIDEVICEOBJECTDATA{code, down ? 0x80u : 0u, 0, 0, 0};
}

// "+name" presses, "-name" releases, "name" presses and releases.
void play(OVLineEditorBasic& editor, const std::string& keys) {
    // Reading by words makes the amount of white space between keys irrelevant, and an empty
    // sequence sends nothing.
    std::istringstream words(keys);
    std::string word;
    while (words >> word) {
        const char sign = word[0];
        const std::string name = sign == '+' || sign == '-' ? word.substr(1) : word;
        const auto key = key_names.find(name);
        // The assertion leaves play and not the calling test, so after an unknown name the rest of
        // the sequence is not sent and the caller's own checks still run.
        ASSERT_NE(key, key_names.end()) << "no key named " << name;
        // A word without a sign passes both conditions and so sends two events: "a" is a press and
        // a release, "+a" the press alone, "-a" the release alone.
        if (sign != '-') {
            DIDEVICEOBJECTDATA press = keyEvent(key->second, true);
            editor.handleKey(&press);
        }
        if (sign != '+') {
            DIDEVICEOBJECTDATA release = keyEvent(key->second, false);
            editor.handleKey(&release);
        }
    }
}

// One row: the line before, the keys played, the line after. The cursor is an index into the text
// and stands before that character; a cursor equal to the length is at the end.
struct EditCase {
    const char* what;
    const char* text; // before
    uint32_t cursor;  // before
    const char* keys;
    const char* expected_text;
    uint32_t expected_cursor;
};

// Rows are independent, even where the description says "then". Alt codes are reduced to one byte
// when Alt is let go: 321 - 256 = 65 gives A, while 256 leaves 0 and inserts nothing. Word moves
// to the left pass the blanks before the cursor and then the word: from 5 in "ab   cd" to 0. To
// the right they pass the rest of the word and then the blanks: from 1 in "a   b" to 4.
const EditCase edit_cases[] = {
    {"a letter", "", 0, "a", "a", 1},
    {"Shift gives the capital", "", 0, "+shift a -shift a", "Aa", 2},
    {"right Shift too", "", 0, "+rshift q -rshift", "Q", 1},
    {"no Caps Lock", "", 0, "caps a", "a", 1},
    {"releasing either Shift clears it", "", 0, "+shift +rshift -rshift a", "a", 1},
    {"insert in the middle", "ab", 1, "x", "axb", 2},
    {"then Backspace", "axb", 2, "back", "ab", 1},
    {"then Delete", "ab", 1, "del", "a", 1},
    {"Backspace at the start", "ab", 0, "back", "ab", 0},
    {"Delete at the end", "ab", 2, "del", "ab", 2},
    {"Backspace on an empty line", "", 0, "back del", "", 0},
    {"Left and Right stop at the ends", "ab", 1, "left left left right right right right", "ab", 2},
    {"Home and End", "abc", 1, "home", "abc", 0},
    {"End", "abc", 1, "end", "abc", 3},
    {"digit row and its Shift", "", 0, "1 0 +shift 1 0 -shift", "10!)", 4},
    {"a release alone inserts nothing", "", 0, "-a -space", "", 0},
    {"keypad ignores Shift", "", 0, "+shift kp1 kp0 kpplus kpminus kpstar kpslash kpdot -shift", "10+-*/.",
     7},
    {"keys without a character", "x", 1, "esc tab lbracket rbracket f1 f12 insert pgup pgdn numlock", "x", 1},
    {"Up and Down do nothing here", "ab", 1, "up down", "ab", 1},
    {"Alt 65 is A", "", 0, "+alt kp6 kp5 -alt", "A", 1},
    {"Alt 321 wraps to A", "", 0, "+alt kp3 kp2 kp1 -alt", "A", 1},
    {"Alt 256 inserts nothing", "xy", 1, "+alt kp2 kp5 kp6 -alt", "xy", 1},
    {"Alt alone inserts nothing", "xy", 1, "+alt -alt", "xy", 1},
    {"right Alt works as left", "", 0, "+ralt kp9 kp7 -ralt", "a", 1},
    {"Alt code wraps at 16 bits", "", 0, "+alt kp6 kp5 kp6 kp0 kp1 -alt", "A", 1}, // 65601 - 65536 = 65
    {"Alt code starts afresh after release", "", 0, "+alt kp6 kp5 -alt +alt kp6 kp6 -alt", "AB", 2},
    {"Alt ignores letters, Enter and keypad operators", "q", 1, "+alt a enter kpplus kpdot back -alt", "q",
     1},
    {"Alt code inserts at the cursor", "ac", 1, "+alt kp9 kp8 -alt", "abc", 2},
    {"Ctrl ignores the keys it has no use for", "abc", 1, "+ctrl q back del enter home end kp1 insert -ctrl",
     "abc", 1},
    {"right Ctrl too", "abc", 1, "+rctrl back -rctrl back", "bc", 0},
    {"Ctrl+Left to the word start", "abc def", 7, "+ctrl left -ctrl", "abc def", 4},
    {"Ctrl+Left twice to 0", "abc def", 7, "+ctrl left left -ctrl", "abc def", 0},
    {"Ctrl+Right to the next word", "abc def", 0, "+ctrl right -ctrl", "abc def", 4},
    {"Ctrl+Right twice to the end", "abc def", 0, "+ctrl right right -ctrl", "abc def", 7},
    {"Ctrl+Left over several blanks", "ab   cd", 5, "+ctrl left -ctrl", "ab   cd", 0},
    {"Ctrl+Left from inside a word", "ab cdef", 5, "+ctrl left -ctrl", "ab cdef", 3},
    {"Ctrl+Left at 0", "ab", 0, "+ctrl left -ctrl", "ab", 0},
    {"Ctrl+Right over blanks", "a   b", 1, "+ctrl right -ctrl", "a   b", 4},
    {"Ctrl released, keys type again", "", 0, "+ctrl a -ctrl a", "a", 1},
    {"Enter empties the line", "abc", 2, "enter", "", 0},
    {"keypad Enter too", "abc", 2, "kpenter", "", 0},
};

TEST(LineEditor, KeySequences) {
    for (const EditCase& c : edit_cases) {
        // A new editor per row keeps a held modifier or a half-typed Alt code from leaking into
        // the next. Text and cursor are set directly, since setText would put the cursor at the
        // end.
        OVLineEditorBasic editor;
        editor.text = c.text;
        editor.cursor = c.cursor;
        play(editor, c.keys);
        EXPECT_EQ(editor.text, c.expected_text) << c.what;
        EXPECT_EQ(editor.cursor, c.expected_cursor) << c.what;
        // The sequences release what they press, so a flag still set here means that a release was
        // missed, and the following keys would be taken for shortcuts or capitals.
        EXPECT_FALSE(editor.shiftDown || editor.ctrlDown || editor.altDown) << c.what;
        // Letting go of Alt must also clear the number collected, or the next code would continue
        // from it.
        EXPECT_EQ(editor.altCode, 0) << c.what;
    }
}

// Like EditCase, with the clipboard's content added for the rows that paste.
struct LineKeyCase {
    const char* what;
    const char* text; // before
    uint32_t cursor;  // before
    const char* clipboard;
    const char* keys;
    const char* expected_text;
    uint32_t expected_cursor;
};

// Ctrl+W deletes what Ctrl+Left would step over and keeps the text behind the cursor: at 5 in "ab
// cdef" the word starts at 3, so "cd" goes and "ab ef" stays. In pasted text, bytes from 0x80 up
// must survive although they are negative where char is signed; a simple test for "less than a
// blank" would drop them along with the control characters.
const LineKeyCase line_key_cases[] = {
    {"Ctrl+A to the start", "abc def", 5, "", "+ctrl a -ctrl", "abc def", 0},
    {"Ctrl+A, then typing at the start", "bc", 2, "", "+ctrl a -ctrl a", "abc", 1},
    {"Ctrl+E to the end", "abc def", 2, "", "+ctrl e -ctrl", "abc def", 7},
    {"Ctrl+U empties the line", "abc def", 3, "", "+ctrl u -ctrl", "", 0},
    {"Ctrl+U on an empty line", "", 0, "", "+ctrl u -ctrl", "", 0},
    {"right Ctrl too", "abc", 1, "", "+rctrl e -rctrl", "abc", 3},
    {"Ctrl+W deletes the last word and its blank stays", "abc def", 7, "", "+ctrl w -ctrl", "abc ", 4},
    {"Ctrl+W twice empties the line", "abc def", 7, "", "+ctrl w w -ctrl", "", 0},
    {"Ctrl+W from inside a word", "ab cdef", 5, "", "+ctrl w -ctrl", "ab ef", 3},
    {"Ctrl+W over blanks takes the word before them", "ab   cd", 5, "", "+ctrl w -ctrl", "cd", 0},
    {"Ctrl+W keeps what follows the cursor", "load game.so", 4, "", "+ctrl w -ctrl", " game.so", 0},
    {"Ctrl+W after a leading blank", " abc", 4, "", "+ctrl w -ctrl", "", 0},
    {"Ctrl+W at the start", "ab", 0, "", "+ctrl w -ctrl", "ab", 0},
    {"Ctrl+V pastes at the cursor", "ld", 1, "oa", "+ctrl v -ctrl", "load", 3},
    {"Ctrl with Shift pastes too", "", 0, "x", "+shift +ctrl v -ctrl -shift", "x", 1},
    {"Shift+Insert pastes", "ld", 1, "oa", "+shift insert -shift", "load", 3},
    {"Insert alone does not", "ld", 1, "oa", "insert", "ld", 1},
    {"V alone types v", "", 0, "oa", "v", "v", 1},
    {"pasting twice", "", 0, "ab", "+ctrl v v -ctrl", "abab", 4},
    {"an empty clipboard pastes nothing", "ab", 1, "", "+ctrl v -ctrl", "ab", 1},
    {"control characters are dropped, a tab is a blank", "", 0, "ca\tb\x1b\x7f\x01", "+ctrl v -ctrl", "ca b",
     4},
    {"the upper half is kept byte for byte", "", 0, "caf\xe9 \x80\xff", "+ctrl v -ctrl", "caf\xe9 \x80\xff",
     7},
    {"Alt ignores V", "", 0, "x", "+alt v -alt", "", 0},
};

TEST(LineEditor, LineKeysAndPasting) {
    for (const LineKeyCase& c : line_key_cases) {
        doubles::resetClipboard();
        // Set for every row, including those that do not paste, so that no row sees the clipboard
        // of the one before.
        doubles::clipboard_text = c.clipboard;
        OVLineEditorBasic editor;
        editor.text = c.text;
        editor.cursor = c.cursor;
        play(editor, c.keys);
        EXPECT_EQ(editor.text, c.expected_text) << c.what;
        EXPECT_EQ(editor.cursor, c.expected_cursor) << c.what;
    }
}

// A row for pastes with line breaks. The lines completed by a break are expected in entered, in
// order; what follows the last break is the expected text.
struct PasteCase {
    const char* what;
    const char* text; // before
    uint32_t cursor;  // before
    const char* clipboard;
    std::vector<std::string> entered;
    const char* expected_text;
    uint32_t expected_cursor;
};

// A break enters the whole line and not just the pasted part. With "ab" and the cursor at 1,
// pasting "X\nY" puts X between the two, enters "aXb", and leaves Y alone on a new line with the
// cursor at 1. CR followed by LF is one break, but LF followed by CR is two, so "a\n\rb" enters
// "a" and an empty line.
const PasteCase paste_cases[] = {
    {"LF ends a line", "", 0, "one\ntwo", {"one"}, "two", 3},
    {"CR LF ends one line", "", 0, "a\r\nb\r\n", {"a", "b"}, "", 0},
    {"CR alone ends a line", "", 0, "a\rb", {"a"}, "b", 1},
    {"LF then CR are two breaks", "", 0, "a\n\rb", {"a", ""}, "b", 1},
    {"an empty line is entered as it stands", "", 0, "\n", {""}, "", 0},
    {"the first line takes the text around the cursor", "ab", 1, "X\nY", {"aXb"}, "Y", 1},
    {"the text before the cursor, then further lines",
     "say ",
     4,
     "hi\nexec x\n",
     {"say hi", "exec x"},
     "",
     0},
    {"a tab is a blank and other control characters go",
     "",
     0,
     "exec a\r\nexec\tb\x1b\x7f\n",
     {"exec a", "exec b"},
     "",
     0},
    {"the upper half is kept in every line", "", 0, "caf\xe9\n\xff", {"caf\xe9"}, "\xff", 1},
    {"no break enters nothing", "ab", 2, "cd", {}, "abcd", 4},
};

TEST(LineEditor, APasteEntersEachCompleteLine) {
    // Both paste shortcuts run through the whole table, as they must not differ in how they treat
    // breaks.
    for (const char* keys : {"+ctrl v -ctrl", "+shift insert -shift"}) {
        for (const PasteCase& c : paste_cases) {
            doubles::resetClipboard();
            doubles::clipboard_text = c.clipboard;
            OVLineEditorBasic editor;
            editor.text = c.text;
            editor.cursor = c.cursor;
            play(editor, keys);
            // Taking the lines empties the editor's list, which the second call below relies on.
            EXPECT_EQ(editor.takePastedLines(), c.entered) << c.what << " with " << keys;
            EXPECT_EQ(editor.text, c.expected_text) << c.what << " with " << keys;
            EXPECT_EQ(editor.cursor, c.expected_cursor) << c.what << " with " << keys;
            // The paste is no Enter press, and the lines are handed over once.
            EXPECT_FALSE(editor.isEnterPressed()) << c.what;
            EXPECT_TRUE(editor.takePastedLines().empty()) << c.what;
        }
    }
}

TEST(LineEditor, PastedLinesGoThroughOnEnter) {
    doubles::resetClipboard();
    doubles::clipboard_text = "one\ntwo\nrest";
    // Logs the line as it stands when onEnter is called, before the base class empties it. The
    // override shows that pasted lines take the same virtual path as a pressed Enter.
    class Entering : public OVLineEditorBasic {
    public:
        void onEnter() override {
            log += "enter(" + text + ")";
            // The base class clears the line, so that "two" starts on an empty one and is not
            // added to "one".
            OVLineEditorBasic::onEnter();
        }
        std::string log;
    } editor;
    play(editor, "+ctrl v -ctrl");
    // "rest" has no break after it, so it is not entered and stays in the line to be edited.
    EXPECT_EQ(editor.log, "enter(one)enter(two)");
    EXPECT_EQ(editor.text, "rest");
}

TEST(LineEditor, APasteHasNoLengthLimit) {
    // The line has none, so neither has what is pasted into it.
    doubles::resetClipboard();
    doubles::clipboard_text = std::string(5000, 'x');
    OVLineEditorBasic editor;
    editor.setText("ab");
    editor.cursor = 1;
    play(editor, "+ctrl v -ctrl");
    EXPECT_EQ(editor.text, "a" + std::string(5000, 'x') + "b");
    // One character stood before the cursor and 5000 were inserted, so the cursor ends behind the
    // last pasted one.
    EXPECT_EQ(editor.cursor, 5001u);
}

TEST(LineEditor, WithCtrlOnlyTheLineKeysDoAnything) {
    // Over all 256 scan codes with Ctrl held: the word moves, W, A, E, U and V.
    doubles::resetClipboard();
    doubles::clipboard_text = "x";
    std::vector<uint32_t> acting;
    for (uint32_t code = 0; code < 256; ++code) {
        if (code == DIK_LCONTROL || code == DIK_RCONTROL)
            continue;
        OVLineEditorBasic editor;
        editor.setText("ab cd");
        // Between c and d every one of the line keys has something to change: there is a word part
        // to delete to the left, and both ends of the line are elsewhere. With the cursor at the
        // end, Ctrl+E would go unnoticed.
        editor.cursor = 4;
        // The flag is set directly, so the one event sent is the key under test.
        editor.ctrlDown = true;
        DIDEVICEOBJECTDATA press = keyEvent(code, true);
        editor.handleKey(&press);
        if (editor.text != "ab cd" || editor.cursor != 4)
            acting.push_back(code);
    }
    // The list is in ascending order of scan code, because that is how the loop visits them, and
    // not in order of use.
    EXPECT_EQ(acting, (std::vector<uint32_t>{DIK_W, DIK_E, DIK_U, DIK_A, DIK_V, DIK_LEFT, DIK_RIGHT}));
}

TEST(LineEditor, EveryUsCharacterKey) {
    // The strings run parallel to the keys: the character at index i belongs to keys[i], first
    // without and then with Shift.
    struct Row {
        std::vector<uint32_t> keys;
        const char* plain;
        const char* shifted;
    };
    const Row rows[] = {
        {{DIK_Q, DIK_W, DIK_E, DIK_R, DIK_T, DIK_Y, DIK_U, DIK_I, DIK_O, DIK_P}, "qwertyuiop", "QWERTYUIOP"},
        {{DIK_A, DIK_S, DIK_D, DIK_F, DIK_G, DIK_H, DIK_J, DIK_K, DIK_L}, "asdfghjkl", "ASDFGHJKL"},
        {{DIK_Z, DIK_X, DIK_C, DIK_V, DIK_B, DIK_N, DIK_M}, "zxcvbnm", "ZXCVBNM"},
        {{DIK_1, DIK_2, DIK_3, DIK_4, DIK_5, DIK_6, DIK_7, DIK_8, DIK_9, DIK_0}, "1234567890", "!@#$%^&*()"},
        {{DIK_MINUS, DIK_EQUALS, DIK_SEMICOLON, DIK_GRAVE, DIK_COMMA, DIK_PERIOD, DIK_SLASH, DIK_APOSTROPHE,
          DIK_BACKSLASH, DIK_SPACE},
         "-=;`,./'\\ ",
         "_+:~<>?\"| "},
        {{DIK_NUMPAD0, DIK_NUMPAD1, DIK_NUMPAD2, DIK_NUMPAD3, DIK_NUMPAD4, DIK_NUMPAD5, DIK_NUMPAD6,
          DIK_NUMPAD7, DIK_NUMPAD8, DIK_NUMPAD9, DIK_SUBTRACT, DIK_ADD, DIK_MULTIPLY, DIK_DIVIDE,
          DIK_DECIMAL},
         "0123456789-+*/.",
         "0123456789-+*/."},
    };
    for (const Row& row : rows) {
        for (const bool shift : {false, true}) {
            OVLineEditorBasic editor;
            // No Shift event is sent, so the flag holds for the whole row.
            editor.shiftDown = shift;
            // Presses alone are enough to type, and the characters gather in one line that is
            // compared as a whole. For the keypad row both strings are the same, as Shift has no
            // effect there.
            for (uint32_t key : row.keys) {
                DIDEVICEOBJECTDATA press = keyEvent(key, true);
                editor.handleKey(&press);
            }
            EXPECT_EQ(editor.text, shift ? row.shifted : row.plain);
        }
    }
}

TEST(LineEditor, OnlyCharacterAndEditingKeysDoAnything) {
    // Over all 256 scan codes: 61 insert one character (26 letters, 10 digits,
    // 10 more of the main block, 15 on the keypad), the 8 editing keys change
    // the line or the cursor, and nothing else does anything.
    std::vector<uint32_t> inserting, editing;
    for (uint32_t code = 0; code < 256; ++code) {
        OVLineEditorBasic editor;
        editor.setText("ab");
        // With one character on either side, Backspace, Delete, Home, End and the arrows all leave
        // a visible change.
        editor.cursor = 1;
        DIDEVICEOBJECTDATA press = keyEvent(code, true);
        editor.handleKey(&press);
        // An insertion is recognised by its shape, "a?b" with the cursor behind the new character,
        // whatever the character is. Something that changed the line in another way falls to the
        // second branch, and a key that did nothing lands in neither list.
        if (editor.text.size() == 3 && editor.cursor == 2 && editor.text[0] == 'a' && editor.text[2] == 'b')
            inserting.push_back(code);
        else if (editor.text != "ab" || editor.cursor != 1)
            editing.push_back(code);
    }
    EXPECT_EQ(inserting.size(), 61u);
    // Ascending scan codes again, which puts keypad Enter before Home. Up and Down are absent
    // because they do not touch the line here.
    EXPECT_EQ(editing, (std::vector<uint32_t>{DIK_BACK, DIK_RETURN, DIK_NUMPADENTER, DIK_HOME, DIK_LEFT,
                                              DIK_RIGHT, DIK_END, DIK_DELETE}));
}

TEST(LineEditor, EnterIsReportedUntilTheNextEvent) {
    OVLineEditorBasic editor;
    // Enter is pressed but not released: the release is an event of its own and would already end
    // the report.
    play(editor, "a b +enter");
    EXPECT_TRUE(editor.isEnterPressed());
    EXPECT_EQ(editor.getText(), "");
    EXPECT_EQ(editor.cursor, 0u);
    // The line Enter emptied stays there for the console to run.
    EXPECT_EQ(editor.enteredLine(), "ab");
    play(editor, "-enter");
    EXPECT_FALSE(editor.isEnterPressed());

    play(editor, "+kpenter");
    EXPECT_TRUE(editor.isEnterPressed());
    // Entering an empty line replaces the one kept from before; otherwise the console would see
    // "ab" a second time.
    EXPECT_EQ(editor.enteredLine(), "");
    play(editor, "-shift"); // any event, a modifier's release included
    EXPECT_FALSE(editor.isEnterPressed());

    play(editor, "+alt enter -alt");
    EXPECT_FALSE(editor.isEnterPressed());
}

TEST(LineEditor, SetTextPutsTheCursorAtTheEnd) {
    OVLineEditorBasic editor;
    editor.setText("load");
    EXPECT_EQ(editor.getText(), "load");
    EXPECT_EQ(editor.cursor, 4u);
    // The x is appended because setText left the cursor behind the last character.
    play(editor, "x");
    EXPECT_EQ(editor.getText(), "loadx");
}

// Replaces the three operations without calling the base class, so what the log shows is exactly
// what the editor asked for, in order.
class Hooked : public OVLineEditorBasic {
public:
    void onEnter() override { log += "enter(" + text + ")"; }
    void onUpArrow() override { log += "up"; }
    void onDownArrow() override { log += "down"; }
    std::string log;
};

TEST(LineEditor, EnterUpAndDownGoThroughTheVirtualOperations) {
    Hooked editor;
    play(editor, "a up down enter -up");
    // Up, Down and Enter were each pressed and released, yet each is logged once: the operations
    // follow the press.
    EXPECT_EQ(editor.log, "updownenter(a)");
    // This onEnter keeps the line: clearing it is the base class's.
    EXPECT_EQ(editor.text, "a");
    EXPECT_FALSE(editor.isEnterPressed()); // the release of Up came last
}

// Gives the drawing tests a font double that records its calls, a screen of known width and a
// clock they can set. The font and the width are globals, so both are put back afterwards.
class Drawn : public ::testing::Test {
protected:
    void SetUp() override {
        doubles::reset();
        doubles::resetFont();
        createFont(nullptr); // the font double needs no device
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // font being there.
        ASSERT_NE(console_font, nullptr);
        // A cell is 9 pixels wide, and 71 * 9 = 639 is the most that fits. The width is set after
        // createFont, which takes it from the device when it is given one.
        console_screen_width = 640; // 71 cells
    }
    void TearDown() override {
        destoryFont();
        // Some tests narrow or widen the screen, and the next user of the global must not inherit
        // that.
        console_screen_width = 640;
    }
    std::vector<std::string> drawnLines() {
        std::vector<std::string> lines;
        for (const doubles::Draw& d : doubles::draws())
            lines.push_back(d.text);
        // Clearing the record makes the next call return later draws alone; the texts have been
        // copied out before.
        doubles::text_calls.clear();
        return lines;
    }
    // The tests count the clock in milliseconds, while the editor's lastBlink is in seconds.
    void at(int64_t milliseconds) { doubles::clock_counter = milliseconds; }
};

TEST_F(Drawn, PromptTextAndCursorGlyph) {
    OVLineEditorBasic editor;
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    editor.setText("ab");
    editor.cursor = 1;
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    editor.cursor = 2;
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    // The glyph is put in front of the character at the cursor and takes a cell of its own instead
    // of covering that character.
    EXPECT_EQ(drawnLines(), (std::vector<std::string>{"---> _", "---> a_b", "---> ab_"}));
}

// A line of `length` characters, none of them "_", "<" or ">".
std::string longLine(std::size_t length) {
    // checkShown finds the cursor by looking for "_" and compares the markers by position, so
    // these characters must not occur in the text itself.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string line;
    // The pattern repeats after 36 characters, so a view shifted by one cell shows different text
    // and is noticed. A shorter line is also the beginning of a longer one.
    for (std::size_t i = 0; i < length; ++i)
        line += alphabet[i % alphabet.size()];
    return line;
}

TEST_F(Drawn, ALineThatFitsIsDrawnWhole) {
    // 71 cells of a 640-pixel screen: the prompt, 65 characters and the cursor.
    const std::string text = longLine(65);
    OVLineEditorBasic editor;
    editor.setText(text);
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    editor.cursor = 0;
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    EXPECT_EQ(drawnLines(), (std::vector<std::string>{"---> " + text + "_", "---> _" + text}));
}

TEST_F(Drawn, AWiderLineShowsItsEndOrItsStartWithAMarker) {
    const std::string text = longLine(100);
    OVLineEditorBasic editor;
    editor.setText(longLine(66)); // one character more than fits
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    editor.setText(text);
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    editor.cursor = 0;
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    // Behind the prompt there are 66 cells. The line of 66 with its glyph needs 67, so one
    // character is pushed out and another gives way to "<", which leaves substr(2). For 100
    // characters it is 101 - 66 = 35 and one more, hence 36. With the cursor at 0, the glyph, 64
    // characters and ">" fill the 66 cells.
    EXPECT_EQ(drawnLines(), (std::vector<std::string>{"---> <" + longLine(66).substr(2) + "_",
                                                      "---> <" + text.substr(36) + "_",
                                                      "---> _" + text.substr(0, 64) + ">"}));
}

// Where the glyph stands in a drawn line, and the index of the text's character
// its first text cell shows (behind a "<" when the text starts before).
struct Shown {
    // An index into the whole drawn string, so the five characters of the prompt count too.
    std::size_t glyph;
    std::size_t start;
};

// Checks one drawn line of `text` with the cursor at `cursor` on a screen of
// `cells` cells and says what it showed.
Shown checkShown(const std::string& drawn, const std::string& text, uint32_t cursor, std::size_t cells) {
    const std::string what = "cursor " + std::to_string(cursor) + ": " + drawn;
    // A line too wide for the screen must fill it exactly: a shorter one wastes cells, a longer
    // one runs off the edge.
    EXPECT_EQ(drawn.size(), cells) << what;
    EXPECT_EQ(drawn.substr(0, 5), "---> ") << what;
    const std::size_t glyph = drawn.find('_');
    EXPECT_NE(glyph, std::string::npos) << what;
    // The checks above do not stop the function, and calculating with npos would give meaningless
    // positions below.
    if (glyph == std::string::npos)
        return {0, 0};
    // Counts back from the cursor to the first text cell. With 100 characters, the cursor at 100
    // and the glyph at 70, the view starts at 100 - 65 = 35.
    const std::size_t start = cursor - (glyph - 5);
    // With the glyph inserted as a character of its own, one index in this string corresponds to
    // one cell, and the view is a simple cut out of it.
    const std::string line = text.substr(0, cursor) + "_" + text.substr(cursor);
    // A part of the line, a marker at each edge that has more beyond it.
    std::string expected = line.substr(start, cells - 5);
    if (start > 0)
        expected.front() = '<';
    // In the example above, 35 + 66 = 101 is the full length including the glyph, so nothing lies
    // beyond the right edge and no marker is due.
    if (start + cells - 5 < line.size())
        expected.back() = '>';
    EXPECT_EQ(drawn.substr(5), expected) << what;
    // The cursor is never under a marker, and the text beside it is in view.
    const std::size_t before = std::min<std::size_t>(OVLineEditorBasic::scroll_context, cursor);
    const std::size_t after = std::min<std::size_t>(OVLineEditorBasic::scroll_context, text.size() - cursor);
    EXPECT_EQ(drawn.substr(glyph - before, before), text.substr(cursor - before, before)) << what;
    EXPECT_EQ(drawn.substr(glyph + 1, after), text.substr(cursor, after)) << what;
    return {glyph, start};
}

TEST_F(Drawn, AWiderLineFollowsItsCursorBothWays) {
    // Two widths, 71 and 100 cells, show that the scrolling follows the screen and not a fixed
    // number.
    for (const int32_t width : {640, 900}) {
        console_screen_width = width;
        const auto cells = static_cast<std::size_t>(width / 9);
        const std::string text = longLine(250);
        OVLineEditorBasic editor;
        editor.setText(text);
        // Runs from 249 down to 0 and then from 1 up to 250, one step at a time, so that both
        // directions of scrolling occur.
        std::vector<uint32_t> walk; // from the end to the start, and back
        for (uint32_t at = 250; at > 0; --at)
            walk.push_back(at - 1);
        for (uint32_t at = 1; at <= 250; ++at)
            walk.push_back(at);
        editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
        // The first draw has the cursor at the end; its start is the reference for the first step
        // of the walk.
        std::size_t start = checkShown(drawnLines().at(0), text, 250, cells).start;
        for (const uint32_t at : walk) {
            editor.cursor = at;
            editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
            const Shown shown = checkShown(drawnLines().at(0), text, at, cells);
            // The view moves a cell at a time, and only once the cursor comes
            // within the context of a marker.
            const std::size_t from_left = shown.glyph - 6, to_right = cells - 2 - shown.glyph;
            if (shown.start != start) {
                // A start one lower means that the view moved left, so the distance to the left
                // marker counts; otherwise the one to the right. The marker's own cell is left out
                // of both: with 71 cells and the glyph at 66, three characters stand between it
                // and the last cell.
                EXPECT_EQ(shown.start + 1 == start ? from_left : to_right, OVLineEditorBasic::scroll_context)
                    << "cursor " << at;
                EXPECT_TRUE(shown.start + 1 == start || shown.start == start + 1) << "cursor " << at;
            }
            start = shown.start;
            if (at == 0) {
                EXPECT_EQ(start, 0u);
            }
        }
        // The text and its glyph make 251 cells, less the visible ones behind the prompt: 251 - 66
        // = 185 on the narrow screen and 251 - 95 = 156 on the wide one.
        EXPECT_EQ(start, 251 - (cells - 5)); // back at the end
    }
}

TEST_F(Drawn, TheWidthIsTheScreensFromWhereTheLineStarts) {
    OVLineEditorBasic editor;
    editor.setText(longLine(60)); // 66 cells: 71 from x 0, 61 from x 90
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    editor.draw(90.0f, 460.0f, 0xFFFFFFFF, 0);
    console_screen_width = 540; // 60 cells
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    // From x 90 there are 550 pixels, 61 whole cells: 5 too few for 66, and one more for the
    // marker gives 6. At 540 pixels it is 60 cells, 6 too few, hence 7. One editor serves all
    // three draws, so the width has to be worked out anew at each.
    EXPECT_EQ(drawnLines(),
              (std::vector<std::string>{"---> " + longLine(60) + "_", "---> <" + longLine(60).substr(6) + "_",
                                        "---> <" + longLine(60).substr(7) + "_"}));
}

TEST_F(Drawn, TheScreenIsAsWideAsTheBackBufferOfTheFontsDevice) {
    // The fixture's font was made without a device and has to go before one with a device takes
    // its place.
    destoryFont();
    IDirect3D8* system = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(system, nullptr);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 900; // 100 cells
    parameters.BackBufferHeight = 600;
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(system->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device),
              D3D_OK);
    createFont(device);
    EXPECT_EQ(console_screen_width, 900);
    OVLineEditorBasic editor;
    // Prompt, 94 characters and glyph fill the 100 cells exactly; one character more is the first
    // length that has to scroll.
    editor.setText(longLine(94));
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    editor.setText(longLine(95));
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    EXPECT_EQ(drawnLines(), (std::vector<std::string>{"---> " + longLine(94) + "_",
                                                      "---> <" + longLine(95).substr(2) + "_"}));
    device->Release();
    system->Release();
}

TEST_F(Drawn, PrepareMakesReadyTheLineTheDrawShows) {
    OVLineEditorBasic editor;
    editor.setText(longLine(200));
    // This draw leaves the view at the end of the line, so the cursor move below forces a new one.
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    editor.cursor = 120; // the view moves
    // Discards the first draw, which would otherwise be counted among the calls compared.
    doubles::text_calls.clear();
    // Comes before the draw and so has to find the new view on its own. If it used the old one, it
    // would ready a text other than the one drawn.
    editor.prepare(0.0f, 460.0f);
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    std::vector<std::string> prepared, drawn;
    for (const doubles::TextCall& call : doubles::text_calls) {
        if (call.call == "Prepare")
            prepared.push_back(call.text);
    }
    for (const doubles::Draw& draw : doubles::draws())
        drawn.push_back(draw.text);
    ASSERT_EQ(drawn.size(), 1u);
    // Comparing the lists also demands that there was exactly one prepared text, not just a
    // matching one.
    EXPECT_EQ(prepared, drawn);
    // The marker confirms that the view really was scrolled; with a line drawn whole the
    // comparison would prove little.
    EXPECT_EQ(drawn[0].substr(0, 6), "---> <");
}

TEST_F(Drawn, PositionIsTruncatedAndColourPassedOn) {
    OVLineEditorBasic editor;
    editor.draw(3.9f, -2.7f, 0x80112233, 12345);
    const std::vector<doubles::Draw> draws = doubles::draws();
    ASSERT_EQ(draws.size(), 1u);
    // Truncation goes towards zero, so -2.7 becomes -2 and not -3. The colour arrives with its
    // alpha byte unchanged.
    EXPECT_EQ(draws[0], (doubles::Draw{"---> _", 3, -2, 0x80112233}));
}

TEST_F(Drawn, CursorBlinksOnTheFirstDrawPastAFifthOfASecondAtAnyUptime) {
    // A float of seconds cannot tell 0.2 s apart after about 12 days of running.
    for (const int64_t uptime : {int64_t{0}, int64_t{13} * 86400000, int64_t{200} * 86400000}) {
        // The later times are counted from the same uptime. At 13 days, about 1.1 million seconds,
        // neighbouring floats lie 0.125 s apart, too coarse for a limit of 0.2 s; a double has no
        // such trouble.
        at(uptime + 1000);
        OVLineEditorBasic editor;
        editor.lastBlink = static_cast<double>(uptime + 1000) / 1000;
        // The interval restarts at the draw that toggled, not at a fixed beat: the toggle at 1201
        // leaves 1300 hidden, and 1500 is 299 ms on and shows the glyph again. After the long
        // pause the toggle at 5000 sets the start, so 5001 changes nothing and 5201, 201 ms later,
        // does.
        const struct {
            int64_t ms;
            const char* line;
        } frames[] = {
            {1100, "---> _"}, {1200, "---> _"}, // 0.2 s exactly is not past it
            {1201, "--->  "}, {1300, "--->  "}, // hidden: a blank, so the line keeps its length
            {1500, "---> _"}, {5000, "--->  "}, // one toggle per draw at most, however long the pause
            {5001, "--->  "}, {5201, "---> _"},
        };
        // The frames have to run in order in one editor, since each draw may change the state the
        // next one starts from.
        for (const auto& frame : frames) {
            at(uptime + frame.ms);
            editor.draw(0, 460, 0xFFFFFFFF, 0);
            EXPECT_EQ(drawnLines(), std::vector<std::string>{frame.line})
                << "at " << frame.ms << " ms after " << uptime << " ms of uptime";
            // The flag and the glyph tell the same thing twice and have to change together.
            EXPECT_EQ(editor.cursorHidden, editor.cursorGlyph == " ");
        }
    }
}

} // namespace
