// The console of a fuzzed host: the built-in commands and one variable of each
// type, against the platform doubles, with every file kept inside a scratch
// directory of the process's own.
//
// Against the doubles nothing real is opened: no window, device, sound or
// library, and `exit` and `quit` only post a quit message that nobody reads.
// Only `exec` and `dumpconsole` open real files, and `load` names one, so these
// three run only while `resdirectory` is the scratch directory and the name is
// a plain file name in it (no '/'); otherwise they do nothing. Lines may still
// change `resdirectory` and name "../../etc/passwd", `/dev/zero` or any other
// path: what would be opened is then simply not touched.
#pragma once

#include <string>

namespace fuzz {

// Sets the host up once: the scratch directory (also the start directory), the devices' doubles, the commands
// and variables, and a module "game.so" whose command `game <line>` sends its line back through
// consoleExecute, as a module may.
void setUpConsoleHost();

// Puts back what one input may have changed: the variables' values, the
// resource directory, the console's buffer and history, the doubles' records,
// the loaded module, the sounds, song and media, and the files the input wrote.
void resetConsoleHost();

// The scratch directory, ending in '/'.
const std::string& scratchDirectory();

} // namespace fuzz
