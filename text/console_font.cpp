#include "text/console_font.h"

#include "log/boot_log.h"

ID3DXFont* console_font = nullptr;

const FontDescription console_font_description = {
    18, // height
    9,  // width
    0,  // escapement
    0,  // orientation
    FW_NORMAL,
    false, // italic
    false, // underline
    false, // strike-out
    ANSI_CHARSET,
    OUT_DEFAULT_PRECIS,
    CLIP_DEFAULT_PRECIS,
    ANTIALIASED_QUALITY,
    FF_MODERN | DEFAULT_PITCH,
    "Fixedsys",
};

int32_t console_screen_width = 640;

int32_t consoleColumns(int32_t x) {
    const int32_t cells = (console_screen_width - x) / console_font_description.width;
    return cells > 0 ? cells : 0;
}

void createFont(IDirect3DDevice8* device) {
    boot_log << "createFont()" << logEnd;
    D3DVIEWPORT8 screen{};
    if (device != nullptr && device->GetViewport(&screen) >= 0 && screen.Width > 0)
        console_screen_width = static_cast<int32_t>(screen.Width);
    FontHandle font = platform::createFont(console_font_description);
    // Which face stands in for the described one depends on the machine: the
    // log says which it was.
    if (font != nullptr) {
        const platform::FontFace face = platform::fontFace(font);
        if (face.fixed_pitch)
            boot_log << "createFont: face " << face.file << logEnd;
        else
            boot_log << "createFont: no fixed-pitch face here, so " << face.file << logEnd;
    }
    boot_log << "createFont: D3DXCreateFont()" << logEnd;
    // The result is not examined: without a font, drawText draws nothing.
    D3DXCreateFont(device, font, &console_font);
    // The system font is needed only while the text object is made.
    platform::deleteFont(font);
}

void destoryFont() {
    boot_log << "destoryFont()" << logEnd;
    if (console_font != nullptr)
        console_font->Release();
    console_font = nullptr;
}

namespace {

// Whether drawText's calls go into the batch beginTexts opened.
bool texts_begun = false;

// The rectangle drawText draws `text` into: its extent from (x, y).
RECT measured(const char* text, int32_t x, int32_t y) {
    RECT rect{x, y, 0, 0};
    // Measured without prefix processing too: "&" then takes its place in the
    // rectangle, and the draw, clipped to it, loses nothing.
    console_font->DrawTextA(text, -1, &rect, DT_CALCRECT | DT_NOPREFIX, 0);
    return rect;
}

} // namespace

int32_t drawText(const char* text, int32_t x, int32_t y, D3DCOLOR colour) {
    if (console_font == nullptr || text == nullptr)
        return D3DERR_INVALIDCALL;
    if (!texts_begun)
        console_font->Begin();
    RECT rect = measured(text, x, y);
    console_font->DrawTextA(text, -1, &rect, DT_NOPREFIX, colour);
    return texts_begun ? 0 : console_font->End();
}

void beginTexts() {
    if (console_font != nullptr && !texts_begun && console_font->Begin() >= 0)
        texts_begun = true;
}

void endTexts() {
    if (!texts_begun)
        return;
    texts_begun = false;
    console_font->End();
}

void prepareText(const char* text, int32_t x, int32_t y) {
    if (console_font == nullptr || text == nullptr)
        return;
    const RECT rect = measured(text, x, y);
    console_font->Prepare(text, -1, &rect, DT_NOPREFIX);
}
