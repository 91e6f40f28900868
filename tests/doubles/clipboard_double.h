// A stand-in for the system clipboard: the test puts the text in, and counts
// how often the host read it.
#pragma once

#include <string>

namespace doubles {

// What platform::clipboardText answers, in the host's code page.
extern std::string clipboard_text;
extern int clipboard_reads;

void resetClipboard();

} // namespace doubles
