// What a user must act on (no display, no sound, a game that did not load, where
// the log is) goes to stderr too, for whoever started ORVEN from a terminal or a
// script, besides the console and boot-log lines that say it in the program.
#pragma once

#include <string>

// Writes "orven: ", the text and a line feed to stderr.
void tellUser(const std::string& text);
