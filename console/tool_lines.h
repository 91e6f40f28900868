// Console lines from tools: what `orven --send LINE` sends to a running ORVEN
// through its control socket (platform/control.h).
//
// Start-up opens the socket once the start directory is known; the main loop
// calls `runToolLines` at its safe point, outside module code, where each
// line that arrived whole runs as a typed line does (recorded in the history,
// then executed), and its sender gets the console lines it printed. Shutdown
// closes the socket.
#pragma once

#include <string>

// Opens the control socket for the ORVEN started in `start_directory`; a
// socket that cannot be made is said in the boot log, and ORVEN runs without.
void openToolLines(const std::string& start_directory);
void closeToolLines();
// Runs the lines that have arrived, oldest first, and answers each.
void runToolLines();
// Called with each tool's line before it runs: a record of the run notes them.
// Null: nobody.
inline void (*on_tool_line)(const std::string& line) = nullptr;
