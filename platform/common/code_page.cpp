/*
 * Converts through one table for bytes 0x80 to 0x9F and by equal value elsewhere; the reverse
 * direction searches that same table.
 */
#include "platform/common/code_page.h"

namespace {

// Bytes 0x80 to 0x9F of Windows-1252; the rest of the upper half is Latin-1.
constexpr uint16_t cp1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

uint32_t platform::ansiToUnicode(uint8_t byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return cp1252_high[byte - 0x80];
    return byte;
}

char platform::ansiFromUnicode(uint32_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return static_cast<char>(character);
    // Characters 0x80 to 0x9F also come here and end as '?'; the table's zeros never match, since
    // character 0 has returned above.
    for (uint32_t byte = 0x80; byte < 0xA0; ++byte)
        if (platform::ansiToUnicode(static_cast<uint8_t>(byte)) == character)
            return static_cast<char>(byte);
    return '?';
}
