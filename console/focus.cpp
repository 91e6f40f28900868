/*
 * Routes keyboard events while the console has the keyboard, and carries out what its special keys
 * do. consoleKeyHandler either performs one of the key actions and returns, or hands the event to
 * the editor and then runs whatever lines the editor has ready. The history and completion actions
 * rewrite the editor's line, while the scroll actions change only `scroll_offset`.
 */
#include "console/focus.h"

#include "console/commands.h"
#include "console/completion.h"
#include "console/console_buffer.h"
#include "input/keyboard_mouse.h"
#include "platform/input_devices.h"
#include "text/console_font.h"
#include "text/line_editor.h"

bool console_visible = false;

void openConsole() {
    console_visible = true;
    installKeyboardHook(consoleKeyHandler);
}

// The hook is restored before the test, because the handler now in place decides whether the
// console may be hidden.
void closeConsole() {
    restoreKeyboardHook();
    if (keyboard_hook != consoleKeyHandler)
        console_visible = false;
}

void historyBack() {
    // The index never passes the history's end; keep it so if the history was
    // emptied behind line execution's back.
    if (history_index > command_history.size())
        history_index = static_cast<uint32_t>(command_history.size());
    if (history_index == 0)
        return;
    // With three entries and the index at 3, the first press shows entry 2, the newest. The line
    // being edited is replaced, not kept.
    --history_index;
    console_editor.setText(std::string(command_history.at(history_index)));
}

void historyForward() {
    if (history_index >= command_history.size())
        return;
    // The index may reach the history's length, where there is no entry to read, so that position
    // gives an empty line.
    ++history_index;
    console_editor.setText(history_index == command_history.size()
                               ? std::string()
                               : std::string(command_history.at(history_index)));
}

void scrollBack() {
    const auto entries = static_cast<int64_t>(console_buffer.size());
    if (entries == 0 || scroll_offset >= entries)
        return;
    // The sum is taken in 64 bits so that it can't overflow. With 10 entries and an offset of 8,
    // 11 is cut to 9, the oldest entry.
    int64_t offset = int64_t{scroll_offset} + 3;
    if (offset >= entries)
        offset = entries - 1;
    scroll_offset = static_cast<int32_t>(offset);
}

void scrollForward() {
    if (scroll_offset <= 0)
        return;
    scroll_offset = scroll_offset - 3 < 0 ? 0 : scroll_offset - 3;
}

void completeInputLine() {
    const Completion completion = completeLine(console_editor.text, console_editor.cursor);
    console_editor.setText(completion.text);
    // Set after `setText`, so that the completion's position is the one that stands.
    console_editor.cursor = completion.cursor;
    for (const std::string& line :
         candidateLines(completion.candidates, static_cast<std::size_t>(consoleColumns())))
        consolePrint(line);
}

void consoleKeyHandler(const DIDEVICEOBJECTDATA* event) {
    if ((event->dwData & INPUT_DOWN) != 0) {
        switch (event->dwOfs) {
        case DIK_F12:
            closeConsole();
            return;
        case DIK_UP:
            historyBack();
            return;
        case DIK_DOWN:
            historyForward();
            return;
        case DIK_PRIOR:
            scrollBack();
            return;
        case DIK_NEXT:
            scrollForward();
            return;
        case DIK_TAB:
            completeInputLine();
            return;
        default:
            break;
        }
    }
    // Reached by releases and by presses of keys not handled above.
    console_editor.handleKey(event);
    // A line entered with Enter runs before lines pasted, which are collected after every event
    // that gets this far.
    if (console_editor.isEnterPressed()) {
        if (on_typed_line != nullptr)
            on_typed_line(console_editor.enteredLine());
        consoleExecute(console_editor.enteredLine());
    }
    // A paste's lines run as each would on Enter, in order.
    for (const std::string& line : console_editor.takePastedLines()) {
        if (on_typed_line != nullptr)
            on_typed_line(line);
        consoleExecute(line);
    }
}
