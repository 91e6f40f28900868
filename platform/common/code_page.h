// The host's code page: the 8-bit character set of every text string
// (Windows-1252), and its Unicode mapping. The font draws these bytes; text that
// comes from outside in Unicode (the clipboard) is turned into them.
#pragma once

#include <cstdint>

namespace platform {

// The Unicode character of a byte; 0 for the five bytes the code page leaves
// undefined.
uint32_t ansiToUnicode(uint8_t byte);

// The byte of a Unicode character; '?' for a character the code page lacks.
char ansiFromUnicode(uint32_t character);

} // namespace platform
