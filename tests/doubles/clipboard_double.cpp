/*
 * Answers clipboard reads from a plain string the test fills, counting each read, so
 * resetClipboard belongs between tests.
 */
#include "doubles/clipboard_double.h"

#include "platform/clipboard.h"

namespace doubles {
std::string clipboard_text;
int clipboard_reads = 0;

void resetClipboard() {
    clipboard_text.clear();
    clipboard_reads = 0;
}
} // namespace doubles

std::string platform::clipboardText() {
    ++doubles::clipboard_reads;
    return doubles::clipboard_text;
}
