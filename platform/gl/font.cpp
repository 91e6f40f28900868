// The device's text object. It draws through the device interface once the
// device offers textures and pre-transformed vertices; until then no text
// object can be made and drawText draws nothing.
#include "platform/font.h"

HRESULT D3DXCreateFont(IDirect3DDevice8*, FontHandle, ID3DXFont** text_font) {
    if (text_font != nullptr)
        *text_font = nullptr;
    return D3DERR_NOTAVAILABLE;
}
