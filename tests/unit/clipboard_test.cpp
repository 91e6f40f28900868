// The clipboard on SDL: text put on SDL's clipboard (its own store under the
// offscreen driver) read back in the host's code page, one byte a character.
#include <gtest/gtest.h>

#include <cstdlib>

#include <SDL.h>

#include "platform/clipboard.h"
#include "platform/system.h"

namespace {

TEST(SdlClipboard, ReadsInTheHostsCodePage) {
    // SDL reads SDL_VIDEODRIVER when its video subsystem starts, so the driver is named before
    // platform::initialise(). The last argument, 1, replaces a value the environment already has.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    platform::initialise();
    struct Case {
        const char* what;
        const char* utf8;
        const char* ansi;
    };
    // A malformed sequence costs one '?', not one for each of its bytes, and the next good
    // character is kept: in "\xe2\x82x" the two bytes cut short become '?' and the x stays.
    const Case cases[] = {
        {"nothing", "", ""},
        {"ASCII", "exec a.orven", "exec a.orven"},
        {"control characters come as they are", "a\r\nb\tc", "a\r\nb\tc"},
        {"Latin-1's upper half", "caf\xc3\xa9 \xc3\xbf", "caf\xe9 \xff"},
        {"the euro sign and a quote mark of 0x80 to 0x9F", "\xe2\x82\xac\xe2\x80\x99", "\x80\x92"},
        {"a character the code page lacks", "a\xc4\x81z", "a?z"},
        {"four bytes, one character", "\xf0\x9f\x98\x80!", "?!"},
        {"a byte no UTF-8 begins with", "a\xff", "a?"},
        {"a continuation byte alone", "\x80x", "?x"},
        {"a sequence cut short", "\xe2\x82x", "?x"},
        {"a sequence cut short by the end", "x\xc3", "x?"},
        {"an overlong form", "\xc0\xaf", "?"},
        {"an overlong three-byte form", "\xe0\x83\xa9", "?"},
        {"an overlong four-byte form", "\xf0\x80\x83\xa9", "?"},
        {"a four-byte form of a three-byte character", "\xf0\x82\x82\xac", "?"},
        {"a surrogate", "\xed\xa0\x80", "?"},
    };
    for (const Case& c : cases) {
        // ASSERT ends the test here, since after a failed set the read below would be compared
        // against the text the case before left.
        ASSERT_EQ(SDL_SetClipboardText(c.utf8), 0) << SDL_GetError();
        EXPECT_EQ(platform::clipboardText(), c.ansi) << c.what;
    }
}

} // namespace
