// The device's back buffer: the framebuffers the frames are drawn into,
// clearing them, the flip that shows one (copied or drawn into the window's
// letterbox) and the front buffer read back. States and binding are in
// device.cpp.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gl/gl_device.h"

namespace gl {

bool Device::createFramebuffers() {
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    texture_units = std::clamp(static_cast<int>(units), 1, max_stages);

    const bool depth = depth_buffer != 0;
    depth_buffer = 0;
    if (depth) {
        glGenRenderbuffers(1, &depth_buffer);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_buffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    // The second buffer is made once the first frame is shown (Present).
    back = 0;
    if (!makeColourBuffer(back))
        return false;
    if (depth) {
        glClearDepth(1);
        glClear(GL_DEPTH_BUFFER_BIT);
    }

    // Fixed once: every unit combines, colour material feeds the diffuse term,
    // specular is added after texturing, the viewer is local, as the device
    // model lights.
    for (int unit = 0; unit < texture_units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    }
    glActiveTexture(GL_TEXTURE0);
    shadow.active_unit = 0;
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    glCullFace(GL_BACK);
    // Flat shading takes the colour of a triangle's first vertex, not its last.
    if (glVersion() >= 32 || hasExtension("GL_ARB_provoking_vertex") ||
        hasExtension("GL_EXT_provoking_vertex"))
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glEnableClientState(GL_VERTEX_ARRAY);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glMatrixMode(GL_MODELVIEW);
    shadow.matrix_mode = GL_MODELVIEW;
    return true;
}

// Colour buffer `i`, cleared to transparent black as a new back buffer is, and
// bound as the target; none (its names 0 again) when GL cannot draw into it.
bool Device::makeColourBuffer(int i) {
    glGenFramebuffers(1, &framebuffers[i]);
    glGenTextures(1, &colour_textures[i]);
    bindForUpload(colour_textures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, present_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, present_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_textures[i], 0);
    if (depth_buffer != 0)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_buffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        forgetTexture(colour_textures[i]);
        glDeleteTextures(1, &colour_textures[i]);
        glDeleteFramebuffers(1, &framebuffers[i]);
        colour_textures[i] = framebuffers[i] = 0;
        return false;
    }
    cap(Shadow::scissor, false);
    setClearColour(0);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

HRESULT Device::Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR colour, float z, uint32_t) {
    if ((flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 ||
        (count > 0 && rects == nullptr))
        return D3DERR_INVALIDCALL;
    // The depth buffer is 16-bit depth only: there is no stencil to clear.
    if ((flags & D3DCLEAR_STENCIL) != 0 || ((flags & D3DCLEAR_ZBUFFER) != 0 && depth_buffer == 0))
        return D3DERR_INVALIDCALL;
    makeCurrent();
    GLbitfield mask = 0;
    if ((flags & D3DCLEAR_TARGET) != 0) {
        setClearColour(colour);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_ZBUFFER) != 0) {
        setDepthMask(true);
        const float depth = std::clamp(z, 0.0f, 1.0f);
        if (shadow.clear_depth != depth) {
            shadow.clear_depth = depth;
            glClearDepth(depth);
        }
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (mask == 0)
        return D3D_OK;
    applyViewport(false);
    if (count == 0) {
        glClear(mask);
        return D3D_OK;
    }
    const int32_t vx = static_cast<int32_t>(viewport.X), vy = static_cast<int32_t>(viewport.Y);
    const int32_t vr = vx + static_cast<int32_t>(viewport.Width),
                  vb = vy + static_cast<int32_t>(viewport.Height);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t left = std::max(rects[i].left, vx), top = std::max(rects[i].top, vy);
        const int32_t right = std::min(rects[i].right, vr), bottom = std::min(rects[i].bottom, vb);
        if (right <= left || bottom <= top)
            continue;
        cap(Shadow::scissor, true);
        setScissorBox(glBox(left, top, right - left, bottom - top));
        glClear(mask);
    }
    return D3D_OK;
}

HRESULT Device::Present(const RECT* source, const RECT* dest, WindowHandle override_window, const void*) {
    // The flip swap effect presents the whole back buffer to the device window.
    if (source != nullptr || dest != nullptr || override_window != nullptr)
        return D3DERR_INVALIDCALL;
    makeCurrent();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    if (w != window_w || h != window_h) {
        window_w = w;
        window_h = h;
        const double scale = std::min(static_cast<double>(w) / width, static_cast<double>(h) / height);
        const int bw = static_cast<int>(width * scale + 0.5), bh = static_cast<int>(height * scale + 0.5);
        picture_box = {(w - bw) / 2, (h - bh) / 2, (w - bw) / 2 + bw, (h - bh) / 2 + bh};
        letterboxed = bw != w || bh != h;
        const bool same_size = bw == static_cast<int>(width) && bh == static_cast<int>(height);
        const GLint filter = same_size ? GL_NEAREST : GL_LINEAR;
        if (filter != present_filter) {
            present_filter = filter;
            for (GLuint texture : colour_textures) {
                if (texture == 0)
                    continue; // not made yet; made with the filter then set
                bindTexture(0, texture);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            }
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    cap(Shadow::scissor, false); // the scissor box would cut the picture
    if (letterboxed) {
        setClearColour(0xFF000000);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (w > 0 && h > 0) {
        if (present_filter == GL_NEAREST && shown_once)
            copyPicture();
        else
            drawPicture(w, h);
    }
    SDL_GL_SwapWindow(window);
    shown_once = true;
    // The image just shown stays as the front buffer; the old front buffer is
    // the next back buffer, as a flip leaves it. The first flip makes that
    // buffer, after the first frame rather than on the way to it; should it
    // fail, the frames go on in the one buffer.
    if (framebuffers[back ^ 1] != 0 || makeColourBuffer(back ^ 1))
        back ^= 1;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[back]);
    return D3D_OK;
}

// The back buffer blitted into the picture's box, texel for texel: the picture
// is its own size. Per frame a software rasterizer blits it for less than it
// draws the quad (a frame about 5% cheaper on llvmpipe), and the blit changes
// no GL state the shadow keeps. But its first blit builds a pipeline several
// times slower to make than the quad's, so the first frame is drawn with the
// quad and the blits start from the second.
void Device::copyPicture() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[back]);
    glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), picture_box[0],
                      picture_box[1], picture_box[2], picture_box[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// The back buffer's texture on one quad over the picture's box: scaled, or the
// first frame (see copyPicture), its texels unchanged at the same size. The quad
// is drawn as the text and sprite batches draw theirs (the same vertex format,
// stage 0 modulating the texture by the vertex colour, flat shading), only
// unblended and white: on a software rasterizer the first frame then runs the
// programs its text has built rather than building a pair of its own, several
// milliseconds of the first frame. The GL state the quad needs goes through the
// shadow, so the next draw puts back what the device's states ask for.
void Device::drawPicture(int w, int h) {
    cap(Shadow::blend, false);
    cap(Shadow::depth_test, false);
    cap(Shadow::alpha_test, false);
    cap(Shadow::cull_face, false);
    cap(Shadow::fog, false);
    cap(Shadow::lighting, false);
    cap(Shadow::color_sum, false);
    if (shadow.polygon_mode != GL_FILL || shadow.shade_model != GL_FLAT) {
        shadow.polygon_mode = GL_FILL;
        shadow.shade_model = GL_FLAT;
        touched(Dirty::raster);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glShadeModel(GL_FLAT);
    }
    for (int unit = 0; unit < texture_units; ++unit) {
        const int8_t on = unit == 0 ? 1 : 0;
        if (shadow.texture_enabled[unit] != on) {
            activeUnit(unit);
            shadow.texture_enabled[unit] = on;
            touched(Dirty::stages);
            if (on != 0)
                glEnable(GL_TEXTURE_2D);
            else
                glDisable(GL_TEXTURE_2D);
        }
    }
    bindTexture(0, colour_textures[back]);
    const Shadow::Combiner modulate{D3DTOP_MODULATE,
                                    D3DTA_TEXTURE,
                                    D3DTA_DIFFUSE,
                                    D3DTOP_MODULATE,
                                    D3DTA_TEXTURE,
                                    D3DTA_DIFFUSE,
                                    render_states[D3DRS_TEXTUREFACTOR]};
    if (!shadow.combiner_set[0] || !(shadow.combiners[0] == modulate)) {
        shadow.combiner_set[0] = true;
        shadow.combiners[0] = modulate;
        touched(Dirty::stages);
        applyCombiner(0, modulate);
    }
    setViewportBox({0, 0, w, h});
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    loaded_projection = loaded_modelview = Loaded::nothing;

    // Window pixels to clip space. Row 0 of the texture is the picture's
    // bottom, as the window's.
    const float l = 2.0f * static_cast<float>(picture_box[0]) / static_cast<float>(w) - 1;
    const float r = 2.0f * static_cast<float>(picture_box[2]) / static_cast<float>(w) - 1;
    const float b = 2.0f * static_cast<float>(picture_box[1]) / static_cast<float>(h) - 1;
    const float t = 2.0f * static_cast<float>(picture_box[3]) / static_cast<float>(h) - 1;
    constexpr D3DCOLOR white = 0xFFFFFFFF;
    const BatchVertex quad[4] = {{l, b, 0, 1, white, 0, 0},
                                 {r, b, 0, 1, white, 1, 0},
                                 {l, t, 0, 1, white, 0, 1},
                                 {r, t, 0, 1, white, 1, 1}};
    setArrays(vertexLayout(batch_fvf),
              Source{reinterpret_cast<const uint8_t*>(quad), 0, sizeof(BatchVertex), 0, 0, 4});
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

HRESULT Device::GetFrontBuffer(IDirect3DSurface8* surface) {
    D3DSURFACE_DESC desc{};
    if (surface == nullptr || surface->GetDesc(&desc) < 0 || desc.Width != width || desc.Height != height ||
        (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8))
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    if (surface->LockRect(&locked, nullptr, 0) < 0)
        return D3DERR_INVALIDCALL;
    makeCurrent();
    if (framebuffers[back ^ 1] == 0) {
        // Nothing presented yet: the front buffer is still transparent black.
        for (uint32_t y = 0; y < height; ++y)
            std::memset(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, 0,
                        static_cast<size_t>(width) * 4);
        surface->UnlockRect();
        return D3D_OK;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[back ^ 1]);
    glPixelStorei(GL_PACK_ROW_LENGTH, locked.Pitch / 4);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, locked.pBits);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[back]);
    // GL's rows run from the bottom.
    auto* bytes = static_cast<uint8_t*>(locked.pBits);
    std::vector<uint8_t> row(width * 4);
    for (uint32_t y = 0; y < height / 2; ++y) {
        uint8_t* a = bytes + static_cast<size_t>(y) * locked.Pitch;
        uint8_t* b = bytes + static_cast<size_t>(height - 1 - y) * locked.Pitch;
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
    surface->UnlockRect();
    return D3D_OK;
}

} // namespace gl
