// Image files: textures loaded with SDL2_image, surfaces saved as BMP.
//
// SDL2_image (and the libraries of every format it reads) is opened when the
// first texture file is loaded, not linked: the first frame seldom needs it.
#include <cstdio>
#include <cstring>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>

#include "orven/device.h"
#include "platform/common/system_libraries.h"

namespace {

// SDL2_image's IMG_Load, opened once and kept until exit; null when the
// library cannot be opened.
decltype(&IMG_Load) imageLoader() {
    // A function-local static runs its initialiser once, so a failed open is remembered too: later
    // calls get the same null and don't try again.
    static const decltype(&IMG_Load) load = []() -> decltype(&IMG_Load) {
        platform::SystemLibraries library;
        decltype(&IMG_Load) function = nullptr;
        if (!library.open({"libSDL2_image-2.0.so.0"}) || !library.resolve(function, "IMG_Load"))
            return nullptr;
        return function;
    }();
    return load;
}

} // namespace

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8* device, const char* file, IDirect3DTexture8** texture) {
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The caller's pointer is already null here and is set again only at the very end, so every
    // failure below leaves it null.
    if (device == nullptr || file == nullptr)
        return D3DERR_INVALIDCALL;
    const auto load = imageLoader();
    SDL_Surface* loaded = load != nullptr ? load(file) : nullptr;
    if (loaded == nullptr)
        return E_FAIL;
    // SDL's ARGB8888 is 0xAARRGGBB in a 32-bit word, as D3DFMT_A8R8G8B8.
    SDL_Surface* image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    // Freed before the conversion is checked, so the loaded surface is released whether or not
    // that worked.
    SDL_FreeSurface(loaded);
    if (image == nullptr)
        return E_FAIL;
    IDirect3DTexture8* made = nullptr;
    // One level only, so locking level 0 below fills the whole texture.
    HRESULT result = device->CreateTexture(static_cast<uint32_t>(image->w), static_cast<uint32_t>(image->h),
                                           1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made);
    D3DLOCKED_RECT locked{};
    if (result >= 0)
        result = made->LockRect(0, &locked, nullptr, 0);
    if (result >= 0) {
        SDL_LockSurface(image);
        // Copied row by row because each side has its own pitch. A 100-pixel row moves 400 bytes,
        // whatever padding follows it.
        for (int y = 0; y < image->h; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                        static_cast<const uint8_t*>(image->pixels) + static_cast<size_t>(y) * image->pitch,
                        static_cast<size_t>(image->w) * 4);
        SDL_UnlockSurface(image);
        // For the device's own textures the unlock is what sends the texels to GL, so its result
        // counts as much as the lock's.
        result = made->UnlockRect(0);
    }
    SDL_FreeSurface(image);
    // Reached by a failed create, lock or unlock alike; made is still null when nothing was
    // created.
    if (result < 0) {
        if (made != nullptr)
            made->Release();
        return result;
    }
    *texture = made;
    return D3D_OK;
}

namespace {

// Low byte first, as BMP stores its numbers: 0x1234 becomes 34 12.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

// Builds the whole file in memory from 32-bit pixels, then writes it in one go, so the surface is
// unlocked before any file is touched.
HRESULT D3DXSaveSurfaceToFileA(const char* file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface8* surface,
                               const void*, const RECT* source) {
    D3DSURFACE_DESC desc{};
    if (file == nullptr || surface == nullptr || format != D3DXIFF_BMP || surface->GetDesc(&desc) < 0)
        return D3DERR_INVALIDCALL;
    RECT r = source != nullptr
                 ? *source
                 : RECT{0, 0, static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height)};
    D3DLOCKED_RECT locked{};
    // The lock also checks the rectangle against the surface, and pBits then points at the
    // rectangle's top-left, so the rows below count from 0.
    if (surface->LockRect(&locked, &r, D3DLOCK_READONLY) < 0)
        return D3DERR_INVALIDCALL;
    const uint32_t w = static_cast<uint32_t>(r.right - r.left), h = static_cast<uint32_t>(r.bottom - r.top);
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, stored as 16.
    const uint32_t row_size = (w * 3 + 3) & ~3u;
    const uint32_t image_size = row_size * h;

    std::vector<uint8_t> out;
    // 54 is the 14-byte file header plus the 40-byte info header.
    out.reserve(54 + image_size);
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + image_size);
    put32(out, 0);
    put32(out, 54); // pixels follow the two headers
    put32(out, 40);
    put32(out, w);
    put32(out, h); // positive: bottom row first
    put16(out, 1);
    put16(out, 24);
    put32(out, 0); // no compression
    put32(out, image_size);
    put32(out, 2835); // 72 dpi
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // Testing before the decrement visits h - 1 down to 0 and stops; an unsigned y >= 0 would
    // always hold.
    for (uint32_t y = h; y-- > 0;) {
        const auto* row = reinterpret_cast<const uint8_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                           static_cast<size_t>(y) * locked.Pitch);
        for (uint32_t x = 0; x < w; ++x) {
            out.push_back(row[x * 4]); // blue, green, red
            out.push_back(row[x * 4 + 1]);
            out.push_back(row[x * 4 + 2]);
        }
        for (uint32_t pad = w * 3; pad < row_size; ++pad)
            out.push_back(0);
    }
    surface->UnlockRect();

    std::FILE* f = std::fopen(file, "wb");
    if (f == nullptr)
        return E_FAIL;
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // Closing flushes what is still buffered, so a full disk may show only here. It is done even
    // after a short write, to release the file.
    const bool closed = std::fclose(f) == 0;
    if (written && closed)
        return D3D_OK;
    std::remove(file); // no half-written picture is left behind
    return E_FAIL;
}
