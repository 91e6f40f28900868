// Surfaces, textures, vertex and index buffers.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/gl/gl_device.h"

namespace gl {

namespace {

// Whether `rect` (or the whole image when null) lies inside w x h; gives its
// top-left corner.
bool lockOrigin(const RECT* rect, uint32_t w, uint32_t h, uint32_t* x, uint32_t* y) {
    if (rect == nullptr) {
        *x = *y = 0;
        return true;
    }
    // The signs are checked first, so the casts to unsigned can't turn a negative edge into a huge
    // one. Right and bottom are exclusive: {0, 0, 64, 64} fits a 64 x 64 image, while an empty
    // rectangle such as {10, 10, 10, 20} is refused.
    if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
        static_cast<uint32_t>(rect->right) > w || static_cast<uint32_t>(rect->bottom) > h)
        return false;
    *x = static_cast<uint32_t>(rect->left);
    *y = static_cast<uint32_t>(rect->top);
    return true;
}

// A level's memory, zeroed as a new texture's texels are. A large block comes
// fresh from the system and is zero already, so calloc costs nothing for the
// part never locked.
Texture::Level newLevel(uint32_t width, uint32_t height) {
    void* memory = std::calloc(static_cast<size_t>(width) * height, sizeof(uint32_t));
    if (memory == nullptr)
        throw std::bad_alloc();
    // The memory came from calloc, so the level's owner must release it with free, not delete.
    return Texture::Level{width, height, {static_cast<uint32_t*>(memory), std::free}};
}

} // namespace

// ---- Surface ----

Surface::Surface(uint32_t width, uint32_t height, D3DFORMAT format)
    : width(width), height(height), format(format), pixels(static_cast<size_t>(width) * height) {}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{
        format, D3DRTYPE_SURFACE, 0, D3DPOOL_SYSTEMMEM, width * height * 4, D3DMULTISAMPLE_NONE, width,
        height};
    return D3D_OK;
}

// One lock at a time: a second one fails until UnlockRect. The flags are ignored, so a read-only
// lock gets the same writable memory.
HRESULT Surface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, uint32_t) {
    uint32_t x, y;
    if (out == nullptr || locked || !lockOrigin(rect, width, height, &x, &y))
        return D3DERR_INVALIDCALL;
    locked = true;
    // The pitch is that of the full row even when only a part is locked. On a surface 256 wide, a
    // lock at (3, 2) starts at pixel 2 * 256 + 3 = 515 and steps 1024 bytes per row.
    out->Pitch = static_cast<int32_t>(width * 4);
    out->pBits = &pixels[static_cast<size_t>(y) * width + x];
    return D3D_OK;
}

// Only the flag changes, since callers write straight into the surface's own pixels.
HRESULT Surface::UnlockRect() {
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    return D3D_OK;
}

// ---- Texture ----

Texture::Texture(Device* owner, uint32_t width, uint32_t height, uint32_t count, D3DFORMAT format,
                 uint32_t usage, D3DPOOL pool, Start start)
    : Resource(owner), format(format), usage(usage), pool(pool) {
    uint32_t w = width, h = height;
    // Each side halves but never drops below 1: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
    // Memory is taken before the GL name is made, so a failed allocation leaves no name behind.
    for (uint32_t i = 0; i < count; ++i) {
        levels.push_back(newLevel(w, h));
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    glGenTextures(1, &name);
    device->bindForUpload(name);
    // GL otherwise expects a chain down to 1 x 1, and a texture with fewer levels would be
    // incomplete under mipmapped filtering.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(count - 1));
    // X8R8G8B8 keeps its unused byte out of GL: its alpha reads as 1.
    const GLint internal = format == D3DFMT_X8R8G8B8 ? GL_RGB8 : GL_RGBA8;
    // GL starts with the zeros of the memory copy: cleared where the driver
    // can (far cheaper than sending megabytes of zeros), else sent.
    const bool clear = start == Start::zeroed && (glVersion() >= 44 || hasExtension("GL_ARB_clear_texture"));
    // With any other start neither flag is set: GL's texels stay undefined until an unlock uploads
    // them, though the memory copy is zero.
    const bool send = start == Start::zeroed && !clear;
    for (uint32_t i = 0; i < count; ++i) {
        const auto level = static_cast<GLint>(i);
        // Gives the level its size and storage even when no pixels are passed; glClearTexImage
        // below needs a level that already exists.
        glTexImage2D(GL_TEXTURE_2D, level, internal, static_cast<GLsizei>(levels[i].width),
                     static_cast<GLsizei>(levels[i].height), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     send ? levels[i].pixels.get() : nullptr);
        if (clear)
            glClearTexImage(name, level, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    }
}

Texture::~Texture() {
    // With no device left there is no context to delete from, so only the memory copy goes.
    if (device != nullptr && name != 0) {
        device->makeCurrent();
        // GL may hand a deleted name out again, so the device has to drop it before the deletion.
        device->forgetTexture(name);
        glDeleteTextures(1, &name);
    }
}

HRESULT Texture::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) {
    if (desc == nullptr || level >= levels.size())
        return D3DERR_INVALIDCALL;
    const Level& l = levels[level];
    *desc =
        D3DSURFACE_DESC{format,  D3DRTYPE_SURFACE, usage, pool, l.width * l.height * 4, D3DMULTISAMPLE_NONE,
                        l.width, l.height};
    return D3D_OK;
}

// Levels lock independently, each with its own flag. The pointer leads into the memory copy, and
// GL sees nothing of the change until UnlockRect.
HRESULT Texture::LockRect(uint32_t level, D3DLOCKED_RECT* out, const RECT* rect, uint32_t) {
    uint32_t x, y;
    if (out == nullptr || level >= levels.size() || levels[level].locked ||
        !lockOrigin(rect, levels[level].width, levels[level].height, &x, &y))
        return D3DERR_INVALIDCALL;
    Level& l = levels[level];
    l.locked = true;
    // Kept for UnlockRect, which is given only the level and must know which part to send.
    l.locked_rect =
        rect != nullptr ? *rect : RECT{0, 0, static_cast<int32_t>(l.width), static_cast<int32_t>(l.height)};
    out->Pitch = static_cast<int32_t>(l.width * 4);
    out->pBits = &l.pixels[static_cast<size_t>(y) * l.width + x];
    return D3D_OK;
}

HRESULT Texture::UnlockRect(uint32_t level) {
    if (level >= levels.size() || !levels[level].locked)
        return D3DERR_INVALIDCALL;
    Level& l = levels[level];
    l.locked = false;
    // The level is unlocked by now even without a device, but nothing can be uploaded, so the call
    // reports failure.
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    // Texture rows go to GL top row first, so GL's t = 0 is the image's top,
    // as the device model's v = 0. Only the locked part is sent: a small
    // change to a large texture costs what it changed.
    const RECT& r = l.locked_rect;
    device->bindForUpload(name);
    // The source rows lie l.width texels apart. For a part 10 wide in a level 256 wide, GL would
    // otherwise take the rows as 10 texels long and read the wrong ones.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(l.width));
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, r.right - r.left,
                    r.bottom - r.top, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    &l.pixels[static_cast<size_t>(r.top) * l.width + static_cast<size_t>(r.left)]);
    // This setting belongs to the context, not the texture, so it is put back to 0 for later
    // uploads with tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return D3D_OK;
}

// ---- buffers ----

BufferData::BufferData(Device* owner, GLenum target, uint32_t length)
    : Resource(owner), target(target), bytes(length) {
    glGenBuffers(1, &name);
    device->bindBufferForUpload(target, name);
    // Reserves the full length without contents, so that unlock can fill it with glBufferSubData
    // and never has to resize it.
    glBufferData(target, static_cast<GLsizeiptr>(length), nullptr, GL_DYNAMIC_DRAW);
}

BufferData::~BufferData() {
    if (device != nullptr && name != 0) {
        device->makeCurrent();
        device->forgetBuffer(name);
        glDeleteBuffers(1, &name);
    }
}

HRESULT BufferData::lock(uint32_t offset, uint32_t size, uint8_t** data) {
    // The offset is tested first so the subtraction can't wrap, and offset + size is never formed,
    // as it could overflow. With 100 bytes, offset 90 and size 20 fail because 20 > 10.
    if (data == nullptr || locked || offset > bytes.size() || size > bytes.size() - offset)
        return D3DERR_INVALIDCALL;
    locked = true;
    *data = bytes.data() + offset;
    return D3D_OK;
}

HRESULT BufferData::unlock() {
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    device->bindBufferForUpload(target, name);
    // The locked range isn't remembered, so every unlock sends the whole buffer, however little
    // was changed.
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    return D3D_OK;
}

// ---- creation on the device ----

HRESULT Device::CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture8** texture) {
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Starts at 0, so if the query yields nothing every size is refused. The query needs a current
    // context, hence makeCurrent first.
    GLint largest = 0;
    makeCurrent();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (w == 0 || h == 0 || w > static_cast<uint32_t>(largest) || h > static_cast<uint32_t>(largest) ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8))
        return D3DERR_INVALIDCALL;
    // Counts the levels down to 1 x 1 along the longer side: 256 x 64 gives 256, 128 and so on to
    // 1, which is 9.
    uint32_t chain = 1;
    for (uint32_t size = std::max(w, h); size > 1; size /= 2)
        ++chain;
    // Zero asks for the full chain, and a larger count than the chain holds is cut down to it.
    if (levels == 0 || levels > chain)
        levels = chain;
    *texture = new Texture(this, w, h, levels, format, usage, pool);
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(uint32_t length, uint32_t, uint32_t format, D3DPOOL,
                                   IDirect3DVertexBuffer8** buffer) {
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > (1u << 30))
        return D3DERR_INVALIDCALL;
    // The buffer's constructor calls glGenBuffers before anything else of GL, so the context must
    // be current beforehand.
    makeCurrent();
    *buffer = new VertexBuffer(this, length, format);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(uint32_t length, uint32_t, D3DFORMAT format, D3DPOOL,
                                  IDirect3DIndexBuffer8** buffer) {
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Only 16-bit and 32-bit indices are accepted, and the length, in bytes, may be at most 2^30.
    if (length == 0 || length > (1u << 30) || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    makeCurrent();
    *buffer = new IndexBuffer(this, length, format);
    return D3D_OK;
}

} // namespace gl
