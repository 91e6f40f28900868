// Who has the keyboard, and what the console does with it: the three focus
// states and their transitions, the five console keys, history recall, the
// scrolling limits, Tab completion, and lines typed and executed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "doubles/clipboard_double.h"
#include "doubles/platform_doubles.h"
#include "input/keyboard_mouse.h"
#include "platform/input_devices.h"
#include "text/console_font.h"
#include "text/line_editor.h"

namespace {

std::vector<uint32_t> module_keys; // what the module's handler received, 0x80 marking presses
void moduleKeyboard(const DIDEVICEOBJECTDATA* event) {
    // A press is stored as the key code plus 0x1000 and a release as the bare code. The codes used
    // here are below 0x100, so the two cannot be confused.
    module_keys.push_back(event->dwOfs | (event->dwData & 0x80 ? 0x1000 : 0));
}

// Delivers one event to whatever handler is in keyboard_hook at that moment, as the input reading
// would. Only the code and the press bit 0x80 carry meaning; time and sequence stay zero.
void send(uint32_t code, bool down) {
    DIDEVICEOBJECTDATA event{code, down ? 0x80u : 0u, 0, 0, 0};
    callModule(keyboard_hook, &event);
}
// The slot is read again for the release, so when the press changes the focus, the release reaches
// a different handler.
void tap(uint32_t code) {
    send(code, true);
    send(code, false);
}
// Types lower-case letters and spaces as key taps and does not press Enter. Another character
// fails the test and ends the typing there, but the calling test runs on.
void type(const std::string& line) {
    for (char c : line) {
        if (c == ' ')
            tap(DIK_SPACE);
        else if (c >= 'a' && c <= 'z') {
            // Key codes follow the rows of the keyboard, not the alphabet, so they cannot be
            // computed from the letter.
            static const uint32_t letters[] = {DIK_A, DIK_B, DIK_C, DIK_D, DIK_E, DIK_F, DIK_G, DIK_H, DIK_I,
                                               DIK_J, DIK_K, DIK_L, DIK_M, DIK_N, DIK_O, DIK_P, DIK_Q, DIK_R,
                                               DIK_S, DIK_T, DIK_U, DIK_V, DIK_W, DIK_X, DIK_Y, DIK_Z};
            tap(letters[c - 'a']);
        } else {
            FAIL() << "no key for " << c;
        }
    }
}

// Does nothing; it serves for commands whose names matter only to completion.
void otherCommand(ArgList*) {}

// Both keyboard slots and the visibility, compared together so that a transition is checked as a
// whole.
struct State {
    InputRoutine keyboard;
    InputRoutine saved;
    bool visible;
    bool operator==(const State&) const = default;
};

// The console's state is global, so the fixture puts it back to a known start before each test.
// The helpers imitate what loading and unloading a module do to the slots.
class Focus : public ::testing::Test {
protected:
    // Also called directly by ScrollLimits between its cases, so it must reset everything a case
    // may have changed.
    void SetUp() override {
        doubles::reset();
        keyboard_hook = saved_keyboard_hook = nullptr;
        console_visible = false;
        console_buffer.clear();
        scroll_offset = 0;
        command_history.clear();
        history_index = 0;
        current_line.clear();
        console_editor = OVLineEditorBasic();
        // With no commands registered, a line is echoed to the buffer instead of run, and
        // completion sees just the names a test adds.
        command_registry.clear();
        module_keys.clear();
        doubles::resetClipboard();
        // One test widens the screen to 900, so the width must be set back here.
        console_screen_width = 640;
    }

    static State state() { return State{keyboard_hook, saved_keyboard_hook, console_visible}; }

    // What loading a module with a keyboard hook does to the slots.
    static void loadModuleWithKeyboard() {
        // The handler goes into the saved slot first; closing the console then swaps the slots,
        // which puts the module in front and the console's handler behind it.
        saved_keyboard_hook = moduleKeyboard;
        closeConsole();
    }
    // What unloading does.
    static void unloadTheModule() {
        // Both slots are emptied before opening, because opening moves the front handler to the
        // saved slot. Otherwise the unloaded module's handler would remain there.
        keyboard_hook = saved_keyboard_hook = nullptr;
        openConsole();
    }

    // Runs lines without the editor. A line that names no command is also echoed, so it adds an
    // entry to console_buffer as well as to the history.
    void history(const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            consoleExecute(line);
    }
};

// The three regular states as front slot, saved slot, visible. The tests below move between them
// and name the irregular ones in place.
const State console_alone{consoleKeyHandler, nullptr, true};
const State modules_keyboard{moduleKeyboard, consoleKeyHandler, false};
const State console_over_module{consoleKeyHandler, moduleKeyboard, true};

// Walks through the transitions in one sequence, so each step starts from the state the previous
// one left.
TEST_F(Focus, StateTable) {
    openConsole(); // start-up
    EXPECT_EQ(state(), console_alone);
    tap(DIK_F12); // nothing to give the keyboard to
    EXPECT_EQ(state(), console_alone);
    loadModuleWithKeyboard();
    EXPECT_EQ(state(), modules_keyboard);
    openConsole(); // the module opens the console
    EXPECT_EQ(state(), console_over_module);
    tap(DIK_F12);
    EXPECT_EQ(state(), modules_keyboard);
    openConsole();
    closeConsole(); // the module closes it
    EXPECT_EQ(state(), modules_keyboard);
    unloadTheModule();
    EXPECT_EQ(state(), console_alone);
    loadModuleWithKeyboard();
    openConsole();
    unloadTheModule(); // from the console over the module
    EXPECT_EQ(state(), console_alone);
}

TEST_F(Focus, CloseWhileTheModuleHasTheKeyboardSwapsButStaysHidden) {
    openConsole();
    loadModuleWithKeyboard();
    // Closing swaps the slots without asking who is in front. With the module in front, that
    // brings the console's handler forward while the console stays hidden.
    closeConsole();
    EXPECT_EQ(state(), (State{consoleKeyHandler, moduleKeyboard, false}));
    tap(DIK_F12); // the console had the keyboard unseen; F12 gives it back
    EXPECT_EQ(state(), modules_keyboard);
}

TEST_F(Focus, OpenTwiceLosesTheModulesHandler) {
    openConsole();
    loadModuleWithKeyboard();
    openConsole();
    // The second opening saves the front handler, which is already the console's, over the
    // module's. Nothing in the slots refers to the module after that.
    openConsole();
    EXPECT_EQ(state(), (State{consoleKeyHandler, consoleKeyHandler, true}));
    // With the same handler in both slots there is no one else to give the keyboard to, so F12
    // leaves the state and the visibility as they are.
    tap(DIK_F12);
    EXPECT_EQ(state(), (State{consoleKeyHandler, consoleKeyHandler, true}));
}

TEST_F(Focus, F12HandsTheRestOfTheEventsToTheModule) {
    openConsole();
    loadModuleWithKeyboard();
    openConsole();
    // One read's worth: F12 down closes; its release and the next key go to the
    // module, since the slot is read afresh for each event.
    send(DIK_F12, true);
    send(DIK_F12, false);
    tap(DIK_A);
    // The press of F12 is missing because the console took it; its release arrives as the bare
    // code, followed by both events of A.
    EXPECT_EQ(module_keys, (std::vector<uint32_t>{DIK_F12, DIK_A | 0x1000, DIK_A}));
    EXPECT_EQ(console_editor.getText(), "");
}

TEST_F(Focus, EditorTextScrollAndHistorySurviveTransitions) {
    openConsole();
    for (int i = 0; i < 10; ++i)
        consolePrint("line");
    // The echo of "first" is the eleventh entry, so the buffer is long enough for a full scrolling
    // step of 3.
    history({"first"});
    type("half");
    tap(DIK_PRIOR);
    loadModuleWithKeyboard();
    openConsole();
    EXPECT_EQ(console_editor.getText(), "half");
    EXPECT_EQ(scroll_offset, 3);
    // The recall replaces "half", which shows that the history position also outlived the change
    // of focus.
    tap(DIK_UP);
    EXPECT_EQ(console_editor.getText(), "first");
}

TEST_F(Focus, TypedLineRunsOnEnter) {
    openConsole();
    type("hello world");
    EXPECT_TRUE(console_buffer.empty());
    tap(DIK_RETURN);
    // No command is called "hello", so the line is echoed whole.
    EXPECT_EQ(console_buffer, std::vector<std::string>{"hello world"});
    EXPECT_EQ(command_history, std::vector<std::string>{"hello world"});
    EXPECT_EQ(console_editor.getText(), "");
    // The index rests one past the newest entry, so the next Up recalls that entry.
    EXPECT_EQ(history_index, 1u);
    tap(DIK_NUMPADENTER); // an empty line: nothing runs, nothing is recorded
    EXPECT_EQ(console_buffer.size(), 1u);
    EXPECT_EQ(command_history.size(), 1u);
}

TEST_F(Focus, TypedCommandGetsItsWords) {
    // Static, because a lambda that becomes a plain function pointer cannot capture a local
    // variable.
    static ArgList received;
    registerCommand("say", [](ArgList* args) { received = *args; });
    openConsole();
    type("say a bc");
    tap(DIK_RETURN);
    // The command's own name is not among its arguments.
    EXPECT_EQ(received, (ArgList{"a", "bc"}));
}

TEST_F(Focus, HistoryWalk) {
    openConsole();
    // Two entries leave the index at 2. Up goes to 1 and 0 and stops there; Down climbs back to 2,
    // where the line is empty.
    history({"a", "b"});
    const struct {
        uint32_t key;
        const char* line;
        uint32_t index;
    } steps[] = {
        {DIK_UP, "b", 1},   {DIK_UP, "a", 0},  {DIK_UP, "a", 0}, // a third Up changes nothing
        {DIK_DOWN, "b", 1}, {DIK_DOWN, "", 2}, {DIK_DOWN, "", 2},
    };
    for (const auto& step : steps) {
        tap(step.key);
        EXPECT_EQ(console_editor.getText(), step.line);
        // The cursor goes to the end of the recalled line, ready for more typing.
        EXPECT_EQ(console_editor.cursor, std::string(step.line).size());
        EXPECT_EQ(history_index, step.index);
    }
}

TEST_F(Focus, UpReplacesTheHalfTypedLineAndDownPastTheNewestEmptiesIt) {
    openConsole();
    history({"older"});
    type("draft");
    tap(DIK_UP);
    EXPECT_EQ(console_editor.getText(), "older");
    // The draft is not kept anywhere: stepping past the newest entry gives an empty line, not the
    // text typed before.
    tap(DIK_DOWN);
    EXPECT_EQ(console_editor.getText(), "");
}

TEST_F(Focus, UpWithAnEmptyHistoryChangesNothing) {
    openConsole();
    registerCommand("clrbuff", clrbuffCommand);
    // Running clrbuff leaves the history empty, its own line included.
    history({"a", "clrbuff"});
    ASSERT_TRUE(command_history.empty());
    type("keep");
    tap(DIK_UP);
    EXPECT_EQ(console_editor.getText(), "keep");
    // Down, too, leaves the line alone here, whereas with entries in the history it would empty
    // it.
    tap(DIK_DOWN);
    EXPECT_EQ(console_editor.getText(), "keep");
}

TEST_F(Focus, RecalledLineRunsAgain) {
    openConsole();
    history({"echo me"});
    tap(DIK_UP);
    tap(DIK_RETURN);
    // A repeated line is recorded again, not merged with the equal entry before it.
    EXPECT_EQ(command_history, (std::vector<std::string>{"echo me", "echo me"}));
    EXPECT_EQ(console_buffer, (std::vector<std::string>{"echo me", "echo me"}));
}

// Page Up and Page Down move by 3, held between 0 and one less than the number of entries. With 5
// entries two steps up give 3 and 4, not 6, and the way back goes 4, 1, 0.
TEST_F(Focus, ScrollLimits) {
    const struct {
        int entries;
        std::vector<uint32_t> keys;
        std::vector<int32_t> offsets; // after each key
    } cases[] = {
        {0, {DIK_PRIOR, DIK_NEXT}, {0, 0}},
        {1, {DIK_PRIOR, DIK_PRIOR}, {0, 0}},
        {2, {DIK_PRIOR, DIK_PRIOR, DIK_NEXT}, {1, 1, 0}},
        {10, {DIK_PRIOR, DIK_PRIOR, DIK_PRIOR, DIK_PRIOR}, {3, 6, 9, 9}},
        {10,
         {DIK_PRIOR, DIK_PRIOR, DIK_PRIOR, DIK_NEXT, DIK_NEXT, DIK_NEXT, DIK_NEXT},
         {3, 6, 9, 6, 3, 0, 0}},
        {5, {DIK_PRIOR, DIK_PRIOR, DIK_NEXT, DIK_NEXT}, {3, 4, 1, 0}},
    };
    for (const auto& c : cases) {
        // The fixture prepares the globals once per test, so each case after the first needs its
        // own reset.
        SetUp();
        openConsole();
        for (int i = 0; i < c.entries; ++i)
            consolePrint("entry");
        std::vector<int32_t> offsets;
        for (uint32_t key : c.keys) {
            tap(key);
            offsets.push_back(scroll_offset);
        }
        EXPECT_EQ(offsets, c.offsets) << c.entries << " entries";
        EXPECT_TRUE(console_editor.getText().empty());
    }
}

TEST_F(Focus, ScrollBeyondTheBufferAfterClearing) {
    openConsole();
    for (int i = 0; i < 10; ++i)
        consolePrint("entry");
    tap(DIK_PRIOR);
    tap(DIK_PRIOR);
    // The offset is 6 while four entries allow 3 at most.
    console_buffer.resize(4); // fewer entries than the offset
    tap(DIK_PRIOR);
    // Page Up neither raises the offset nor pulls it back to the limit; Page Down still takes 3
    // off.
    EXPECT_EQ(scroll_offset, 6);
    tap(DIK_NEXT);
    EXPECT_EQ(scroll_offset, 3);
}

TEST_F(Focus, ConsoleKeysIgnoreModifiersAndTheirReleasesReachTheEditor) {
    openConsole();
    // This gives Up a line to recall and adds one echoed entry to the ten printed below.
    history({"x"});
    for (int i = 0; i < 10; ++i)
        consolePrint("entry");
    send(DIK_LSHIFT, true);
    send(DIK_LCONTROL, true);
    send(DIK_LMENU, true);
    tap(DIK_UP);
    tap(DIK_PRIOR);
    EXPECT_EQ(console_editor.getText(), "x");
    EXPECT_EQ(scroll_offset, 3);
    // Ctrl and Alt are released first so that the letter typed next has Shift alone.
    send(DIK_LMENU, false);
    send(DIK_LCONTROL, false);
    // Shift is still held and the editor saw it: the next letter is a capital.
    tap(DIK_A);
    EXPECT_EQ(console_editor.getText(), "xA");
    // Releases of the five keys went to the editor, which ignored them.
    EXPECT_FALSE(console_editor.isEnterPressed());
}

TEST_F(Focus, EnterReleasesAfterTheRunDoNothingMore) {
    openConsole();
    type("a");
    // The line runs on the press. The releases that follow, even one of Up with no press before
    // it, must not run or recall anything.
    send(DIK_RETURN, true);
    EXPECT_EQ(console_buffer.size(), 1u);
    send(DIK_RETURN, false);
    send(DIK_UP, false);
    EXPECT_EQ(console_buffer.size(), 1u);
    EXPECT_EQ(command_history.size(), 1u);
}

TEST_F(Focus, TabCompletesTheLineAndListsTheCandidates) {
    static int played = 0;
    // A static keeps its value when the tests are repeated in one process, so it is set back
    // first.
    played = 0;
    registerCommand("playsong", [](ArgList*) { ++played; });
    registerCommand("playsound", otherCommand);
    registerCommand("screenshot", otherCommand);
    openConsole();
    type("pl");
    tap(DIK_TAB);
    // "playso" is the longest beginning shared by the two matches, so the line grows that far and
    // the candidates are listed.
    EXPECT_EQ(console_editor.getText(), "playso");
    EXPECT_EQ(console_editor.cursor, 6u);
    EXPECT_EQ(console_buffer, std::vector<std::string>{"playsong playsound"});
    // A modifier held makes no difference, as with the other console keys, and
    // the release of Tab reaches the editor, which ignores it.
    type("n");
    send(DIK_LSHIFT, true);
    tap(DIK_TAB);
    send(DIK_LSHIFT, false);
    // "playson" fits one name, which is completed with a space after it, making 9 characters. No
    // list is printed, so the buffer keeps its single entry.
    EXPECT_EQ(console_editor.getText(), "playsong ");
    EXPECT_EQ(console_editor.cursor, 9u);
    EXPECT_EQ(console_buffer.size(), 1u);
    EXPECT_TRUE(command_history.empty()); // nothing ran
    tap(DIK_RETURN);
    EXPECT_EQ(played, 1);
    // The space added by completion stays in the recorded line but does not keep the command from
    // being found.
    EXPECT_EQ(command_history, std::vector<std::string>{"playsong "});
}

TEST_F(Focus, TabWithNoMatchChangesNothing) {
    registerCommand("screenshot", otherCommand);
    openConsole();
    // Neither the line, the cursor nor the buffer may change when no registered name begins with
    // the typed text.
    type("xy");
    tap(DIK_TAB);
    EXPECT_EQ(console_editor.getText(), "xy");
    EXPECT_EQ(console_editor.cursor, 2u);
    EXPECT_TRUE(console_buffer.empty());
}

TEST_F(Focus, PastedLinesRunAsTypedLinesAndTheRestStaysToEdit) {
    static std::vector<ArgList> said;
    said.clear();
    registerCommand("say", [](ArgList* args) { said.push_back(*args); });
    openConsole();
    type("say ");
    // The first piece joins the "say " already typed. Both kinds of line ending finish a line, and
    // "half" has none after it, so it waits in the editor.
    doubles::clipboard_text = "hello\r\nnot a command\n\nhalf";
    send(DIK_LCONTROL, true);
    tap(DIK_V);
    send(DIK_LCONTROL, false);
    // Each line ran as Enter would have run it: the command got its words, the
    // other line was echoed, both went into the history; the empty one did nothing.
    EXPECT_EQ(said, std::vector<ArgList>{ArgList{"hello"}});
    EXPECT_EQ(console_buffer, std::vector<std::string>{"not a command"});
    EXPECT_EQ(command_history, (std::vector<std::string>{"say hello", "not a command"}));
    EXPECT_EQ(history_index, 2u);
    EXPECT_EQ(console_editor.getText(), "half");
    EXPECT_EQ(console_editor.cursor, 4u);

    // Shift+Insert does the same, and the lines are recalled like typed ones.
    doubles::clipboard_text = "way\nsay again\n";
    send(DIK_LSHIFT, true);
    tap(DIK_INSERT);
    send(DIK_LSHIFT, false);
    EXPECT_EQ(console_buffer, (std::vector<std::string>{"not a command", "halfway"}));
    EXPECT_EQ(said, (std::vector<ArgList>{ArgList{"hello"}, ArgList{"again"}}));
    EXPECT_EQ(console_editor.getText(), "");
    tap(DIK_UP);
    EXPECT_EQ(console_editor.getText(), "say again");
    tap(DIK_UP);
    EXPECT_EQ(console_editor.getText(), "halfway");
}

// The names n000, n001, ... as registered commands.
std::vector<std::string> registerNumbered(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[8];
        // Zero padding makes alphabetical order agree with numeric order, so the names can be
        // compared with the listing as they stand.
        std::snprintf(name, sizeof name, "n%03d", i);
        registerCommand(name, otherCommand);
        names.emplace_back(name);
    }
    return names;
}

// Splits lines at white space, so the comparison does not depend on how names are spread over
// lines and columns. A template lets it take both a list of strings and console_buffer itself.
template <typename Lines>
std::vector<std::string> wordsOf(const Lines& lines) {
    std::vector<std::string> words;
    for (const auto& line : lines) {
        // The braces matter: with round brackets this would declare a function instead of a
        // stream.
        std::istringstream in{std::string(line)};
        for (std::string word; in >> word;)
            words.push_back(word);
    }
    return words;
}

TEST_F(Focus, TabListsManyCandidatesInLinesThatFitTheScreen) {
    const std::vector<std::string> names = registerNumbered(150);
    openConsole();
    for (const int32_t width : {640, 900}) {
        SCOPED_TRACE(width);
        console_screen_width = width;
        // The second width needs an empty buffer, since the count is expected in entry 0 and the
        // names from entry 1 on.
        console_buffer.clear();
        type("n");
        tap(DIK_TAB);
        ASSERT_GT(console_buffer.size(), 2u);
        EXPECT_EQ(console_buffer[0], "150 candidates; type more letters to narrow them");
        std::vector<std::string> listed;
        for (std::size_t i = 1; i < console_buffer.size(); ++i)
            listed.emplace_back(console_buffer[i]);
        EXPECT_EQ(wordsOf(listed), names);
        std::size_t widest = 0;
        for (const std::string& line : listed)
            widest = std::max(widest, line.size());
        // At 9 pixels a character, 640 gives 71 characters and 900 gives 100. The widest line must
        // therefore be 66 to 71 or 95 to 100 long, which shows that the current width is used.
        EXPECT_LE(widest, static_cast<std::size_t>(width / 9));
        EXPECT_GT(widest, static_cast<std::size_t>(width / 9) - 6); // as many columns as fit
        EXPECT_EQ(console_editor.getText(), "n");
        // Removes the "n", which completion left unchanged, so that the next width starts from an
        // empty line.
        tap(DIK_BACK);
    }
}

TEST_F(Focus, TabListsUpToAHundredCandidatesWithoutTheirCount) {
    // A hundred is the largest number listed without a count line, so the whole buffer must
    // consist of names.
    const std::vector<std::string> names = registerNumbered(100);
    openConsole();
    type("n");
    tap(DIK_TAB);
    ASSERT_GT(console_buffer.size(), 1u);
    EXPECT_EQ(wordsOf(console_buffer), names);
    for (const TextLine line : console_buffer)
        EXPECT_LE(line.size(), 71u) << line;
}

// Installing moves the front handler to the saved slot; restoring exchanges the two, unless the
// saved slot is empty.
TEST_F(Focus, KeyboardSlotsAsATwoPlaceStack) {
    installKeyboardHook(moduleKeyboard);
    EXPECT_EQ(keyboard_hook, moduleKeyboard);
    EXPECT_EQ(saved_keyboard_hook, nullptr);
    restoreKeyboardHook(); // empty saved slot: nothing changes
    EXPECT_EQ(keyboard_hook, moduleKeyboard);
    installKeyboardHook(consoleKeyHandler);
    restoreKeyboardHook();
    EXPECT_EQ(keyboard_hook, moduleKeyboard);
    // The exchange keeps the console's handler instead of dropping it, which is what lets the
    // console be opened again later.
    EXPECT_EQ(saved_keyboard_hook, consoleKeyHandler);
}

} // namespace
