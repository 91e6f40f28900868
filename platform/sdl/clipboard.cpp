// The clipboard on SDL2, whose text is UTF-8, turned into the host's code page.
#include "platform/clipboard.h"

#include <cstdint>

#include <SDL.h>

#include "platform/common/code_page.h"

namespace {

std::string ansiFromUtf8(const char* text) {
    std::string ansi;
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != 0) {
        const unsigned char lead = *at;
        int length = 1;
        uint32_t character = lead;
        uint32_t least = 0; // below this the sequence is overlong
        if (lead >= 0xC0 && lead < 0xE0) {
            length = 2;
            character = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            character = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
            character = lead & 0x07;
            least = 0x10000;
        } else if (lead >= 0x80) {
            ansi += '?'; // a continuation byte without its lead, or no UTF-8 lead at all
            ++at;
            continue;
        }
        int read = 1;
        // The terminating NUL is no continuation byte, so this stops at the end.
        for (; read < length && (at[read] & 0xC0) == 0x80; ++read)
            character = character << 6 | (at[read] & 0x3F);
        const bool valid = read == length && character >= least && character <= 0x10FFFF &&
                           (character < 0xD800 || character > 0xDFFF);
        ansi += valid ? platform::ansiFromUnicode(character) : '?';
        at += read;
    }
    return ansi;
}

} // namespace

std::string platform::clipboardText() {
    // SDL hands over a copy of its own, an empty one when it has no text.
    char* text = SDL_GetClipboardText();
    if (text == nullptr)
        return {};
    std::string ansi = ansiFromUtf8(text);
    SDL_free(text);
    return ansi;
}
