// Who has the keyboard: the console or the module.
//
// `openConsole` gives the keyboard to `consoleKeyHandler` and shows the console;
// `closeConsole` gives it back to the handler that had it before and hides the
// console (it stays shown when the console still has the keyboard, as it does
// with no module). The two keyboard slots of the input layer work as a
// two-place stack:
//   console alone:       keyboard_hook = consoleKeyHandler, saved empty,            visible
//   module's keyboard:   keyboard_hook = module handler,    saved = console,        hidden
//   console over module: keyboard_hook = consoleKeyHandler, saved = module handler, visible
// Start-up opens the console; loading a module with a keyboard hook closes it,
// unloading opens it again. The history, the scroll position and the half-typed
// line survive every change.
#pragma once

#include <string>

#include "orven/orven_module.h"

extern bool console_visible;

void openConsole();  // host services entry 0
void closeConsole(); // host services entry 1

// Presses of six keys act here, whatever modifier is held: F12 (closeConsole),
// Up and Down, Page Up and Page Down, and Tab (the actions below; what each key
// does for the user is the README's table of console keys). Every other event,
// releases of those six included, goes to the line editor, and Enter executes
// the line; so does each line a paste entered, after the paste, in order.
void consoleKeyHandler(const DIDEVICEOBJECTDATA* event);
// Called with each line the console's keys run (Enter, a paste), before it
// runs: a record of the run notes them. Null: nobody.
inline void (*on_typed_line)(const std::string& line) = nullptr;

// The actions, as the keys perform them.
void historyBack();    // Up: the previous history entry replaces the line
void historyForward(); // Down: the next one, or an empty line past the newest
void scrollBack();     // Page Up: 3 further back, the oldest entry at most on the bottom row
void scrollForward();  // Page Down: 3 nearer, down to 0
// Tab: completes the editor's line; several candidates are printed in lines
// as wide as the screen (candidateLines, console/completion.h).
void completeInputLine();
