// Fonts: a description of the face and cell the host wants, and the text object
// that draws with it on the device.
//
// The host makes one system font from a fixed description, makes the device's
// text object from it, and lets the system font go again at once; from then on
// only the text object is used. A text object lays text out and draws it as one
// batch per Begin ... End on the device it was made for:
//  - DT_CALCRECT measures: the rectangle's right and bottom become the extent of
//    the text from its left and top; nothing is drawn.
//  - Otherwise the text is drawn in the colour given (its alpha included), at
//    the rectangle's top-left (DT_CENTER and DT_RIGHT move it across; with
//    DT_SINGLELINE, DT_VCENTER and DT_BOTTOM move it down) and clipped to the
//    rectangle unless DT_NOCLIP is set.
//  - A line break (CR, LF or both) starts a new line at the rectangle's left
//    unless DT_SINGLELINE is set; long lines are wrapped at blanks only with
//    DT_WORDBREAK; "&" is an ordinary character when DT_NOPREFIX is set (otherwise it
//    is dropped and the character after it underlined). A count of -1 means the
//    text ends at its NUL.
// Where the described face is missing, DejaVu Sans Mono, or else the system's
// best fixed-pitch face, stands in at the same cell size.
#pragma once

#include <cstdint>
#include <string>

#include "orven/device.h"

// What a font is asked to be, in the system's own terms.
struct FontDescription {
    int32_t height; // character cell height, pixels
    int32_t width;  // average character width, pixels
    int32_t escapement;
    int32_t orientation;
    int32_t weight;
    bool italic;
    bool underline;
    bool strike_out;
    uint8_t char_set;
    uint8_t out_precision;
    uint8_t clip_precision;
    uint8_t quality;
    uint8_t pitch_and_family;
    const char* face_name;
};

inline constexpr int32_t FW_NORMAL = 400;
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr uint8_t OUT_DEFAULT_PRECIS = 0;
inline constexpr uint8_t CLIP_DEFAULT_PRECIS = 0;
inline constexpr uint8_t ANTIALIASED_QUALITY = 4;
inline constexpr uint8_t DEFAULT_PITCH = 0x00;
inline constexpr uint8_t FF_MODERN = 0x30;

// DrawTextA formats.
inline constexpr uint32_t DT_TOP = 0x000;
inline constexpr uint32_t DT_LEFT = 0x000;
inline constexpr uint32_t DT_CENTER = 0x001;
inline constexpr uint32_t DT_RIGHT = 0x002;
inline constexpr uint32_t DT_VCENTER = 0x004; // with DT_SINGLELINE
inline constexpr uint32_t DT_BOTTOM = 0x008;  // with DT_SINGLELINE
inline constexpr uint32_t DT_WORDBREAK = 0x010;
inline constexpr uint32_t DT_SINGLELINE = 0x020;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;

using FontHandle = struct PlatformFont*;

// Draws text with one font on one device.
class ID3DXFont : public IDirect3DUnknown8 {
public:
    // Starts a batch: the states drawing needs are set, and restored by End.
    // The texts drawn in a batch may be drawn as late as its End, in the order
    // they were given, so nothing else draws with the device in between.
    virtual HRESULT Begin() = 0;
    // Measures or draws `count` bytes of `text` (-1: up to the NUL) as the
    // format says; outside a batch, as a batch of its own. Returns the height
    // of the text in pixels, 0 on failure.
    virtual int32_t DrawTextA(const char* text, int32_t count, RECT* rect, uint32_t format,
                              D3DCOLOR colour) = 0;
    virtual HRESULT End() = 0;
    // Makes ready, without drawing anything, what DrawTextA with the same
    // arguments needs, in or out of a batch. A renderer may have to finish a
    // queued draw before the texture it samples can change, so a caller that
    // draws several texts in one frame prepares them all before drawing the
    // first; a text not prepared is made ready when it is drawn. Returns
    // D3DERR_INVALIDCALL for a null text or rectangle.
    virtual HRESULT Prepare(const char* text, int32_t count, const RECT* rect, uint32_t format) = 0;
};

namespace platform {

// Starts making the font described, with its glyphs, on a thread of its own,
// so that it is ready by the time the window and the device exist. The next
// createFont with the same description takes it, waiting for it if need be;
// a font never taken is waited for and let go at exit. A call while a
// prepared font waits to be taken does nothing.
void prepareFont(const FontDescription& description);
// The system font closest to the description; null when there is none.
FontHandle createFont(const FontDescription& description);
// The face a system font was made from: its file, and whether it is
// fixed-pitch (false only on a system that has no fixed-pitch face at all).
struct FontFace {
    std::string file;
    bool fixed_pitch = true;
};
FontFace fontFace(FontHandle font);
void deleteFont(FontHandle font);

} // namespace platform

// The device's text object for a system font, or a failure status and null
// (D3DERR_INVALIDCALL for a device not the host's or a font that cannot be
// rendered). The system font may be deleted afterwards; the text object keeps
// what it needs.
HRESULT D3DXCreateFont(IDirect3DDevice8* device, FontHandle font, ID3DXFont** text_font);
