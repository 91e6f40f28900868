// The system clipboard, read as text.
#pragma once

#include <string>

namespace platform {

// The clipboard's text in the host's code page (Windows-1252), one byte a
// character: a character the code page lacks, or a byte the system's encoding
// does not allow, reads as "?". Line breaks and other control characters come
// as they are. Empty when the clipboard holds no text or cannot be read.
std::string clipboardText();

} // namespace platform
