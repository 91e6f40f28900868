/*
 * Lets code that draws text run without real fonts: handles carry just a copied description, and
 * text objects log each call into the shared `text_calls` list instead of rendering. A font passes
 * from createFont to D3DXCreateFont and in the end to deleteFont, and the steering variables
 * decide whether a creation step fails. Tests read the log through draws(), and resetFont()
 * empties it for the next case.
 */
#include "doubles/font_double.h"

#include <algorithm>
#include <cstring>

#include "platform/common/ref_counted.h"

struct PlatformFont {
    FontDescription description;
};

namespace doubles {

std::vector<TextCall> text_calls;
std::vector<FontDescription> fonts_created;
std::vector<std::string> face_names;
int fonts_deleted = 0;
int font_objects_alive = 0;
bool system_font_available = true;
HRESULT create_text_font_result = D3D_OK;

namespace {

TextCall simpleCall(const char* name) {
    TextCall call;
    call.call = name;
    return call;
}

class FontDouble final : public platform::RefCounted<ID3DXFont> {
public:
    FontDouble() { ++font_objects_alive; }
    uint32_t Release() override {
        text_calls.push_back(simpleCall("Release"));
        return RefCounted::Release();
    }
    HRESULT Begin() override {
        text_calls.push_back(simpleCall("Begin"));
        return D3D_OK;
    }
    int32_t DrawTextA(const char* text, int32_t count, RECT* rect, uint32_t format,
                      D3DCOLOR colour) override {
        const std::string s = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
        // Both rectangles start as the caller's, so rect_out differs from rect_in only after a
        // measuring call.
        TextCall call{"DrawTextA", s, count, *rect, *rect, format, colour};
        int lines = s.empty() ? 0 : 1;
        size_t longest = 0, current = 0;
        const bool prefix = (format & DT_NOPREFIX) == 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            // The increment steps onto the character after the ampersand while c still holds '&',
            // so the pair counts as one cell: "A&B" is two wide. A lone trailing ampersand ends
            // the loop uncounted.
            if (prefix && c == '&' && ++i >= s.size()) // "&x" is one underlined x, "&&" one "&"
                break;
            if (c == '\n') {
                ++lines;
                current = 0;
            } else {
                longest = std::max(longest, ++current);
            }
        }
        if ((format & DT_CALCRECT) != 0) {
            // For "ab\ncde" at left 10, top 20: two lines, the longest three, so right becomes 37
            // and bottom 56. Empty text has zero lines and collapses the rectangle to its top left
            // corner.
            rect->right = rect->left + static_cast<int32_t>(9 * longest);
            rect->bottom = rect->top + 18 * lines;
            call.rect_out = *rect;
        }
        text_calls.push_back(call);
        return 18 * lines;
    }
    HRESULT End() override {
        text_calls.push_back(simpleCall("End"));
        return D3D_OK;
    }
    HRESULT Prepare(const char* text, int32_t count, const RECT* rect, uint32_t format) override {
        if (text == nullptr || rect == nullptr)
            return D3DERR_INVALIDCALL;
        const std::string s = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
        text_calls.push_back(TextCall{"Prepare", s, count, *rect, *rect, format, 0});
        return D3D_OK;
    }

private:
    ~FontDouble() override { --font_objects_alive; }
};

} // namespace

std::vector<Draw> draws() {
    std::vector<Draw> found;
    for (const TextCall& call : text_calls)
        if (call.call == "DrawTextA" && (call.format & DT_CALCRECT) == 0)
            found.push_back(Draw{call.text, call.rect_in.left, call.rect_in.top, call.colour});
    return found;
}

// Leaves font_objects_alive alone, since it follows real constructions and destructions; zeroing
// it with an object alive would later take it to -1.
void resetFont() {
    text_calls.clear();
    fonts_created.clear();
    face_names.clear();
    fonts_deleted = 0;
    system_font_available = true;
    create_text_font_result = D3D_OK;
}

} // namespace doubles

void platform::prepareFont(const FontDescription&) {}

FontHandle platform::createFont(const FontDescription& description) {
    // Recorded before the availability check, so failed requests show up too.
    doubles::fonts_created.push_back(description);
    doubles::face_names.push_back(description.face_name);
    if (!doubles::system_font_available)
        return nullptr;
    return new PlatformFont{description};
}

platform::FontFace platform::fontFace(FontHandle font) {
    return font != nullptr ? FontFace{"double.ttf", true} : FontFace{};
}

void platform::deleteFont(FontHandle font) {
    ++doubles::fonts_deleted;
    delete font;
}

HRESULT D3DXCreateFont(IDirect3DDevice8*, FontHandle font, ID3DXFont** text_font) {
    *text_font = nullptr;
    // A steered failure wins over the null font check, so its code is returned even when both
    // apply.
    if (font == nullptr || doubles::create_text_font_result < 0)
        return doubles::create_text_font_result < 0 ? doubles::create_text_font_result : D3DERR_INVALIDCALL;
    *text_font = new doubles::FontDouble();
    return D3D_OK;
}
