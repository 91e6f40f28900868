// Drawing: vertex formats to GL arrays, and the device states a draw needs,
// worked out at the draw for the groups that changed since the last one and
// passed through the shadow.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gl/gl_device.h"
#include "platform/gl/state_tables.h"

namespace gl {

namespace {

// Render states are stored as 32-bit words, and the float ones, such as the fog distances, hold
// the float's own bit pattern. The bits are copied and not converted: 0x3F800000 gives 1.0, where
// a cast would give 1065353216.
float stateFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A D3DCOLOR is packed as 0xAARRGGBB, while GL takes red, green, blue, alpha: 0x80FF0000 becomes
// {1, 0, 0, 0.502}.
void colourFloats(D3DCOLOR c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = (c >> 24) / 255.0f;
}

// Turns a primitive count into GL's mode and vertex count: four triangles are 12 vertices as a
// list and 6 as a strip or fan. An unknown type returns false with both outputs unset, so callers
// must test the result before reading them.
bool primitive(D3DPRIMITIVETYPE type, uint32_t count, GLenum* mode, uint32_t* vertices) {
    switch (type) {
    case D3DPT_POINTLIST:
        *mode = GL_POINTS;
        *vertices = count;
        return true;
    case D3DPT_LINELIST:
        *mode = GL_LINES;
        *vertices = count * 2;
        return true;
    case D3DPT_LINESTRIP:
        *mode = GL_LINE_STRIP;
        *vertices = count + 1;
        return true;
    case D3DPT_TRIANGLELIST:
        *mode = GL_TRIANGLES;
        *vertices = count * 3;
        return true;
    case D3DPT_TRIANGLESTRIP:
        *mode = GL_TRIANGLE_STRIP;
        *vertices = count + 2;
        return true;
    case D3DPT_TRIANGLEFAN:
        *mode = GL_TRIANGLE_FAN;
        *vertices = count + 2;
        return true;
    default:
        return false;
    }
}

// With a buffer object bound, GL reads its pointer arguments as byte offsets into that buffer;
// this makes such an argument.
const void* offsetPointer(uintptr_t offset) {
    return reinterpret_cast<const void*>(offset);
}

} // namespace

// Walks the fields in the fixed order in which a vertex stores them, adding up byte offsets.
// D3DFVF_XYZRHW with diffuse and one texture set gives diffuse at 16, the set at 20 and a size of
// 28. Only the full walk sets valid, and draw() refuses a layout without it; setArrays takes a
// field as present when its offset is not negative.
VertexLayout vertexLayout(uint32_t fvf) {
    VertexLayout layout;
    uint32_t at = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        at = 12;
        break;
    case D3DFVF_XYZRHW:
        layout.rhw = true;
        at = 16;
        break;
    default:
        return layout; // blend weights are not drawn here
    }
    if ((fvf & D3DFVF_NORMAL) != 0) {
        layout.normal = static_cast<int>(at);
        at += 12;
    }
    if ((fvf & D3DFVF_DIFFUSE) != 0) {
        layout.diffuse = static_cast<int>(at);
        at += 4;
    }
    if ((fvf & D3DFVF_SPECULAR) != 0) {
        layout.specular = static_cast<int>(at);
        at += 4;
    }
    const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Keeps the loop below to max_stages entries of layout.tex. The layout returned here has some
    // offsets filled in but is not marked valid.
    if (sets > static_cast<uint32_t>(max_stages))
        return layout;
    layout.tex_count = static_cast<int>(sets);
    // Every set is taken as two floats, 8 bytes, the same size setArrays gives to
    // glTexCoordPointer.
    for (uint32_t i = 0; i < sets; ++i) {
        layout.tex[i] = static_cast<int>(at);
        at += 8;
    }
    layout.size = at;
    layout.valid = true;
    return layout;
}

// Draws from the caller's memory: buffer name 0 in the Source makes setArrays hand GL real
// addresses, and index type 0 makes draw() take the vertices in order. The vertex count worked out
// here bounds what the rhw pass may read.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t count, const void* vertices,
                                uint32_t stride) {
    GLenum mode;
    uint32_t n;
    if (vertices == nullptr || stride == 0 || !primitive(type, count, &mode, &n))
        return D3DERR_INVALIDCALL;
    const HRESULT result =
        draw(type, count, Source{static_cast<const uint8_t*>(vertices), 0, stride, 0, 0, n}, nullptr, 0, 0);
    // The bindings are reset after the draw whatever its result, as Direct3D 8 leaves stream 0
    // unset after a draw from user memory. A call turned away above for its arguments leaves them
    // alone.
    SetStreamSource(0, nullptr, 0);
    SetIndices(nullptr, 0);
    return result;
}

// Vertices and indices both come from the caller's memory, so both buffer names are 0 and
// index_data stays a true address. min_index and vertex_count give the range of vertices the rhw
// pass reads; the primitive type is checked in draw().
HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t min_index, uint32_t vertex_count,
                                       uint32_t count, const void* index_data, D3DFORMAT index_format,
                                       const void* vertices, uint32_t stride) {
    if (vertices == nullptr || index_data == nullptr || stride == 0 ||
        (index_format != D3DFMT_INDEX16 && index_format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    const GLenum index_type = index_format == D3DFMT_INDEX16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    const HRESULT result = draw(
        type, count, Source{static_cast<const uint8_t*>(vertices), 0, stride, 0, min_index, vertex_count},
        index_data, 0, index_type);
    SetStreamSource(0, nullptr, 0);
    SetIndices(nullptr, 0);
    return result;
}

// Draws consecutive vertices of the bound stream, after checking that they all lie inside it.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t start_vertex, uint32_t count) {
    GLenum mode;
    uint32_t n;
    if (stream == nullptr || stream_stride == 0 || stream->data.device == nullptr ||
        !primitive(type, count, &mode, &n))
        return D3DERR_INVALIDCALL;
    const auto& bytes = stream->data.bytes;
    // Worked out in 64 bits, since in 32 a start of 0xFFFFFFFF plus 3 vertices would wrap to 2 and
    // pass. With a stride of 24 and 2400 bytes, start 98 with 3 vertices needs 2424 bytes and is
    // refused.
    if ((static_cast<uint64_t>(start_vertex) + n) * stream_stride > bytes.size())
        return D3DERR_INVALIDCALL;
    // The Source carries both the memory copy and the GL buffer's name: GL draws from the buffer,
    // while setArrays reads the rhw values from the copy.
    return draw(type, count, Source{bytes.data(), stream->data.name, stream_stride, 0, start_vertex, n},
                nullptr, 0, 0);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, uint32_t min_index, uint32_t vertex_count,
                                     uint32_t start_index, uint32_t count) {
    GLenum mode;
    uint32_t n;
    if (stream == nullptr || indices == nullptr || stream_stride == 0 || stream->data.device == nullptr ||
        indices->data.device == nullptr || !primitive(type, count, &mode, &n))
        return D3DERR_INVALIDCALL;
    const auto& bytes = stream->data.bytes;
    // The base vertex is applied as a byte offset to the array pointers, so the indices go to GL
    // unchanged. min_index counts from that base, which is why the check below adds the two.
    const uint64_t offset = static_cast<uint64_t>(base_vertex) * stream_stride;
    if (offset + (static_cast<uint64_t>(min_index) + vertex_count) * stream_stride > bytes.size())
        return D3DERR_INVALIDCALL;
    const uint32_t index_size = indices->format == D3DFMT_INDEX16 ? 2 : 4;
    if ((static_cast<uint64_t>(start_index) + n) * index_size > indices->data.bytes.size())
        return D3DERR_INVALIDCALL;
    // The index pointer is an offset into the bound index buffer: start index 6 with 16-bit
    // indices is byte 12.
    return draw(type, count,
                Source{bytes.data(), stream->data.name, stream_stride, static_cast<uint32_t>(offset),
                       min_index, vertex_count},
                offsetPointer(static_cast<uintptr_t>(start_index) * index_size), indices->data.name,
                index_size == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT);
}

// The common end of the four public draws. States go before arrays because setArrays decides on
// the texture coordinate arrays from shadow.texture_enabled, which applyStages updates. An index
// type of 0 means a draw without indices.
HRESULT Device::draw(D3DPRIMITIVETYPE type, uint32_t count, const Source& source, const void* index_data,
                     GLuint index_buffer, GLenum index_type) {
    GLenum mode;
    uint32_t n;
    const VertexLayout& layout = fvf_layout;
    // The stride may exceed the layout's size, leaving bytes between vertices that are not read. A
    // smaller one would make the fields of one vertex run into the next.
    if (!layout.valid || layout.size > source.stride || !primitive(type, count, &mode, &n))
        return D3DERR_INVALIDCALL;
    // An empty draw succeeds without touching GL, so changed states stay dirty for the next real
    // one. It is still refused above when its layout or type is bad.
    if (count == 0)
        return D3D_OK;
    makeCurrent();
    applyStates(layout);
    setArrays(layout, source);
    if (index_type == 0) {
        glDrawArrays(mode, static_cast<GLint>(source.first), static_cast<GLsizei>(n));
    } else {
        // The binding decides how GL reads index_data: with buffer 0 it is an address, otherwise
        // an offset into the buffer.
        bindElementBuffer(index_buffer);
        glDrawElements(mode, static_cast<GLsizei>(n), index_type, index_data);
    }
    return D3D_OK;
}

// Compares and records in one step, so on true the caller must make the matching gl*Pointer call
// or the shadow no longer tells what GL has. The buffer is part of the comparison because GL ties
// each pointer to the buffer bound at the call. New contents at an unchanged client address need
// no new call, as GL reads them at the draw.
bool Device::pointerChanged(Shadow::Pointer& shadowed, GLuint buffer, const void* at, GLsizei stride,
                            GLint size) {
    const Shadow::Pointer wanted{buffer, at, stride, size};
    if (shadowed == wanted)
        return false;
    shadowed = wanted;
    return true;
}

// Points GL's arrays at vertex 0 of the source, not at source.first, so that glDrawArrays' start
// and the indices count from the same place. A field the vertex lacks has its array switched off
// and a constant current value set instead.
void Device::setArrays(const VertexLayout& layout, const Source& source) {
    const auto stride = static_cast<GLsizei>(source.stride);
    // Gives GL an offset when the source is a buffer object and an address when it is client
    // memory.
    auto field = [&](int offset) -> const void* {
        const uintptr_t at = source.offset + static_cast<uintptr_t>(offset);
        return source.buffer != 0 ? offsetPointer(at) : source.cpu + at;
    };
    if (layout.rhw) {
        // Screen vertices become (x, y, z, 1) * w with w = 1/rhw, so that the
        // interpolation is perspective-correct as the device model's. With
        // every rhw 1 (sprites, text) that is the vertex as it stands.
        const uint32_t end = source.first + source.count;
        bool as_they_stand = true;
        // Stops at the first rhw that is not 1. For an indexed draw the range is the one the
        // caller declared, not one gathered from the indices.
        for (uint32_t i = source.first; i < end && as_they_stand; ++i) {
            float rhw;
            // rhw is the fourth float, 12 bytes in. It is copied out because the caller's vertices
            // need not be aligned for floats.
            std::memcpy(&rhw, source.cpu + source.offset + static_cast<size_t>(i) * source.stride + 12,
                        sizeof rhw);
            as_they_stand = rhw == 1;
        }
        if (as_they_stand) {
            bindArrayBuffer(source.buffer);
            if (pointerChanged(shadow.vertex_pointer, source.buffer, field(0), stride, 4))
                glVertexPointer(4, GL_FLOAT, stride, field(0));
        } else {
            // The converted positions keep their vertex numbers, so the same start or indices work
            // for them and for the other arrays. With first 100 and count 4 there is room for 416
            // floats, of which 400 to 415 are written.
            positions.resize(static_cast<size_t>(end) * 4);
            for (uint32_t i = source.first; i < end; ++i) {
                float v[4];
                std::memcpy(v, source.cpu + source.offset + static_cast<size_t>(i) * source.stride, sizeof v);
                // An rhw of 0.5 gives w = 2: x = 100 is sent as 200 and GL's divide brings back
                // 100. Zero, negative, infinite and NaN values fall back to w = 1, which leaves
                // the position as given.
                const float w = v[3] > 0 && std::isfinite(v[3]) ? 1 / v[3] : 1;
                float* out = &positions[static_cast<size_t>(i) * 4];
                out[0] = v[0] * w;
                out[1] = v[1] * w;
                out[2] = v[2] * w;
                out[3] = w;
            }
            // The converted positions are client memory, so no buffer may be bound when their
            // pointer is set.
            bindArrayBuffer(0);
            if (pointerChanged(shadow.vertex_pointer, 0, positions.data(), 0, 4))
                glVertexPointer(4, GL_FLOAT, 0, positions.data());
        }
    }
    // Bound again for the remaining arrays, since the converted positions may have unbound it and
    // each gl*Pointer call takes the buffer bound at that moment.
    bindArrayBuffer(source.buffer);
    if (!layout.rhw && pointerChanged(shadow.vertex_pointer, source.buffer, field(0), stride, 3))
        glVertexPointer(3, GL_FLOAT, stride, field(0));

    // A cached value that is neither 0 nor 1 matches neither case, so the call is then made
    // whatever is asked for.
    auto clientState = [](int8_t& cached, GLenum array, bool on) {
        if (cached == (on ? 1 : 0))
            return;
        cached = on ? 1 : 0;
        if (on)
            glEnableClientState(array);
        else
            glDisableClientState(array);
    };
    clientState(shadow.normal_array, GL_NORMAL_ARRAY, layout.normal >= 0);
    if (layout.normal >= 0) {
        // After a draw with an array enabled, GL's current value for that attribute is undefined.
        // The flag is therefore dropped whenever the array is used, and the constant is sent again
        // at the next draw without it; colour and secondary colour below work the same way.
        shadow.normal_zero = false;
        if (pointerChanged(shadow.normal_pointer, source.buffer, field(layout.normal), stride, 3))
            glNormalPointer(GL_FLOAT, stride, field(layout.normal));
    } else if (!shadow.normal_zero) {
        shadow.normal_zero = true;
        glNormal3f(0, 0, 0);
    }
    clientState(shadow.colour_array, GL_COLOR_ARRAY, layout.diffuse >= 0);
    if (layout.diffuse >= 0) {
        shadow.colour_white = false;
        // GL_BGRA in place of a component count makes GL read the bytes as blue, green, red,
        // alpha, the order of a D3DCOLOR in little-endian memory.
        if (pointerChanged(shadow.colour_pointer, source.buffer, field(layout.diffuse), stride, GL_BGRA))
            glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, field(layout.diffuse));
    } else if (!shadow.colour_white) {
        shadow.colour_white = true;
        glColor4f(1, 1, 1, 1); // the device model's diffuse colour when a vertex has none
    }
    clientState(shadow.secondary_array, GL_SECONDARY_COLOR_ARRAY, layout.specular >= 0);
    if (layout.specular >= 0) {
        shadow.secondary_black = false;
        if (pointerChanged(shadow.secondary_pointer, source.buffer, field(layout.specular), stride, GL_BGRA))
            glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, field(layout.specular));
    } else if (!shadow.secondary_black) {
        shadow.secondary_black = true;
        glSecondaryColor3f(0, 0, 0);
    }

    // Coordinates are fed only to units that applyStages left texturing. The client unit is
    // switched only when something on that unit changes.
    for (int unit = 0; unit < texture_units; ++unit) {
        const bool on = shadow.texture_enabled[unit] == 1 && layout.tex_count > 0;
        if (shadow.texcoord_enabled[unit] != (on ? 1 : 0)) {
            clientUnit(unit);
            shadow.texcoord_enabled[unit] = on ? 1 : 0;
            if (on)
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            else
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        if (on) {
            // Each stage reads the coordinate set of its own number, or the
            // first when the vertex has fewer.
            const int set = unit < layout.tex_count ? unit : 0;
            if (pointerChanged(shadow.texcoord_pointers[unit], source.buffer, field(layout.tex[set]), stride,
                               2)) {
                clientUnit(unit);
                glTexCoordPointer(2, GL_FLOAT, stride, field(layout.tex[set]));
            }
        }
    }
}

// Works through the dirty groups, computing the GL value of each state and calling GL only where
// the shadow differs. Some groups depend on others, so their order matters.
void Device::applyStates(const VertexLayout& layout) {
    const auto& rs = render_states;
    const bool pretransformed = layout.rhw;

    // Fog, lighting and the depth range depend on the vertices too.
    const int layout_flags =
        (pretransformed ? 1 : 0) | (layout.diffuse >= 0 ? 2 : 0) | (layout.specular >= 0 ? 4 : 0);
    // A pre-transformed vertex with diffuse colour gives 1 + 2 = 3. Going from such a draw to one
    // with plain positions changes the flags and marks the three groups, though no render state
    // was set between them.
    if (layout_flags != applied_layout) {
        applied_layout = layout_flags;
        dirty |= Dirty::fog | Dirty::lighting | Dirty::viewport;
    }
    if (dirty == 0) {
        // The matrices are tracked by loaded_projection and loaded_modelview and not by the dirty
        // bits alone, so they are looked at even when no group is dirty.
        applyTransforms(pretransformed);
        return;
    }
    // Raised only after the early return above and lowered at the end; a return added in between
    // would leave it set.
    applying = true;

    if ((dirty & Dirty::depth) != 0) {
        // Without a depth buffer the test stays off whatever the render state says.
        cap(Shadow::depth_test, rs[D3DRS_ZENABLE] != D3DZB_FALSE && depth_buffer != 0);
        setDepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
        const GLenum depth_func = compareFunction(rs[D3DRS_ZFUNC]);
        if (shadow.depth_func != depth_func) {
            shadow.depth_func = depth_func;
            glDepthFunc(depth_func);
        }
    }

    if ((dirty & Dirty::blend) != 0) {
        cap(Shadow::blend, rs[D3DRS_ALPHABLENDENABLE] != 0);
        const GLenum src = blendFactor(rs[D3DRS_SRCBLEND]), dst = blendFactor(rs[D3DRS_DESTBLEND]);
        if (shadow.blend_src != src || shadow.blend_dst != dst) {
            shadow.blend_src = src;
            shadow.blend_dst = dst;
            glBlendFunc(src, dst);
        }
    }

    if ((dirty & Dirty::alpha) != 0) {
        cap(Shadow::alpha_test, rs[D3DRS_ALPHATESTENABLE] != 0);
        const GLenum alpha_func = compareFunction(rs[D3DRS_ALPHAFUNC]);
        // Only the low 8 bits of the reference count: 128 becomes 0.502, on GL's scale of 0 to 1.
        const float alpha_ref = static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f;
        if (shadow.alpha_func != alpha_func || shadow.alpha_ref != alpha_ref) {
            shadow.alpha_func = alpha_func;
            shadow.alpha_ref = alpha_ref;
            glAlphaFunc(alpha_func, alpha_ref);
        }
    }

    if ((dirty & Dirty::raster) != 0) {
        // Clockwise on screen is GL's clockwise here (see gl_device.h).
        const uint32_t cull = rs[D3DRS_CULLMODE];
        cap(Shadow::cull_face, cull != D3DCULL_NONE);
        // The winding that is kept is made the front one: culling clockwise triangles makes
        // counter-clockwise the front. With culling off, the winding is left as it was until
        // culling needs it.
        const GLenum front = cull == D3DCULL_CW ? GL_CCW : GL_CW;
        if (cull != D3DCULL_NONE && shadow.front_face != front) {
            shadow.front_face = front;
            glFrontFace(front);
        }

        const GLenum polygon = rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                               : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                         : GL_FILL;
        if (shadow.polygon_mode != polygon) {
            shadow.polygon_mode = polygon;
            glPolygonMode(GL_FRONT_AND_BACK, polygon);
        }
        const GLenum shade = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH;
        if (shadow.shade_model != shade) {
            shadow.shade_model = shade;
            glShadeModel(shade);
        }
        cap(Shadow::dither, rs[D3DRS_DITHERENABLE] != 0);
    }

    if ((dirty & Dirty::fog) != 0) {
        // The table mode, else the vertex mode; with neither there is no fog.
        const uint32_t fog =
            rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
        const bool fogged = rs[D3DRS_FOGENABLE] != 0 && fog != D3DFOG_NONE && !pretransformed;
        cap(Shadow::fog, fogged);
        // The parameters are sent only while fog is on. Each is compared with what GL last got, so
        // switching fog back on sends just the ones that differ.
        if (fogged) {
            const GLenum mode = fogMode(fog);
            if (shadow.fog_mode != mode) {
                shadow.fog_mode = mode;
                glFogi(GL_FOG_MODE, static_cast<GLint>(mode));
            }
            const float start = stateFloat(rs[D3DRS_FOGSTART]), end = stateFloat(rs[D3DRS_FOGEND]),
                        density = stateFloat(rs[D3DRS_FOGDENSITY]);
            if (shadow.fog_start != start) {
                shadow.fog_start = start;
                glFogf(GL_FOG_START, start);
            }
            if (shadow.fog_end != end) {
                shadow.fog_end = end;
                glFogf(GL_FOG_END, end);
            }
            if (shadow.fog_density != density) {
                shadow.fog_density = density;
                glFogf(GL_FOG_DENSITY, density);
            }
            // Any 32-bit value is a valid colour, so a separate flag has to tell that none has
            // been sent yet. The ambient colour below needs one for the same reason.
            if (!shadow.fog_colour_set || shadow.fog_colour != rs[D3DRS_FOGCOLOR]) {
                shadow.fog_colour_set = true;
                shadow.fog_colour = rs[D3DRS_FOGCOLOR];
                float colour[4];
                colourFloats(rs[D3DRS_FOGCOLOR], colour);
                glFogfv(GL_FOG_COLOR, colour);
            }
        }
    }

    if ((dirty & Dirty::lighting) != 0) {
        const bool lit = rs[D3DRS_LIGHTING] != 0 && !pretransformed;
        cap(Shadow::lighting, lit);
        if (lit) {
            const bool colour_material = rs[D3DRS_COLORVERTEX] != 0 && layout.diffuse >= 0;
            // While colour material is on, GL writes the vertex colours into the
            // material: it has to be given again afterwards.
            if (shadow.caps[Shadow::color_material] == 1 && !colour_material)
                material_dirty = true;
            cap(Shadow::color_material, colour_material);
            cap(Shadow::normalize, rs[D3DRS_NORMALIZENORMALS] != 0);
            if (!shadow.ambient_set || shadow.ambient != rs[D3DRS_AMBIENT]) {
                shadow.ambient_set = true;
                shadow.ambient = rs[D3DRS_AMBIENT];
                float colour[4];
                colourFloats(rs[D3DRS_AMBIENT], colour);
                glLightModelfv(GL_LIGHT_MODEL_AMBIENT, colour);
            }
            // Comes after the colour-material switch: while that is on, GL takes the tracked
            // material values from the vertex colour, and values given here would not hold.
            applyMaterial();
            applyLights();
        } else {
            // Unlit vertices add their specular colour only when asked to.
            cap(Shadow::color_sum, rs[D3DRS_SPECULARENABLE] != 0 && layout.specular >= 0);
        }
    }

    if ((dirty & Dirty::viewport) != 0)
        applyViewport(pretransformed);
    // Comes after the viewport, because the projection is built from shadow.viewport, and after
    // the lights, because applyLights leaves the view alone in the modelview matrix and marks it
    // as not loaded.
    applyTransforms(pretransformed);
    if ((dirty & Dirty::stages) != 0)
        applyStages(layout);
    dirty = 0;
    applying = false;
}

void Device::applyMaterial() {
    if (!material_dirty)
        return;
    material_dirty = false;
    const D3DCOLORVALUE none{0, 0, 0, 0};
    // GL's lighting has no switch for specular, so a black material colour stands for off. As the
    // render state is read here, a change to it reaches GL only when material_dirty is set as
    // well.
    const D3DCOLORVALUE& specular = render_states[D3DRS_SPECULARENABLE] != 0 ? material.Specular : none;
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &material.Ambient.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &material.Diffuse.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, &specular.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &material.Emissive.r);
    // GL refuses a shininess outside 0 to 128 with an error and keeps the old one, hence the
    // clamp.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(material.Power, 0.0f, 128.0f));
}

void Device::applyLights() {
    if (!lights_dirty)
        return;
    lights_dirty = false;
    // GL takes light positions in eye space through the modelview matrix: load
    // the view alone while giving them.
    glLoadMatrixf(&view.m[0][0]);
    // The matrix now holds the view without the world, so applyTransforms must load it again
    // before anything is drawn.
    loaded_modelview = Loaded::nothing;
    // GL's lights are filled in the order of enabled_lights, not by device index: with {2, 5}
    // enabled, GL_LIGHT0 gets light 2, GL_LIGHT1 gets light 5 and the others are switched off.
    // Enabled lights beyond max_lights are not used.
    for (int i = 0; i < max_lights; ++i) {
        const GLenum name = GL_LIGHT0 + i;
        if (static_cast<size_t>(i) >= enabled_lights.size()) {
            glDisable(name);
            continue;
        }
        const D3DLIGHT8& l = lights[enabled_lights[i]].light;
        glLightfv(name, GL_DIFFUSE, &l.Diffuse.r);
        glLightfv(name, GL_SPECULAR, &l.Specular.r);
        glLightfv(name, GL_AMBIENT, &l.Ambient.r);
        if (l.Type == D3DLIGHT_DIRECTIONAL) {
            // Direct3D gives the direction the light travels, GL wants the one towards it, with w
            // = 0 for a light at infinity. A light shining down (0, -1, 0) becomes (0, 1, 0, 0).
            const float towards[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0};
            glLightfv(name, GL_POSITION, towards);
            // The same GL light may have been a spot or a fading point light before, so the cutoff
            // and the attenuation are put back to no cone and no fading.
            glLightf(name, GL_SPOT_CUTOFF, 180);
            glLightf(name, GL_CONSTANT_ATTENUATION, 1);
            glLightf(name, GL_LINEAR_ATTENUATION, 0);
            glLightf(name, GL_QUADRATIC_ATTENUATION, 0);
        } else {
            const float position[4] = {l.Position.x, l.Position.y, l.Position.z, 1};
            glLightfv(name, GL_POSITION, position);
            // With all three factors zero the attenuation would divide by zero; a constant factor
            // of 1 leaves the light unfaded.
            const bool none = l.Attenuation0 == 0 && l.Attenuation1 == 0 && l.Attenuation2 == 0;
            glLightf(name, GL_CONSTANT_ATTENUATION, none ? 1 : l.Attenuation0);
            glLightf(name, GL_LINEAR_ATTENUATION, l.Attenuation1);
            glLightf(name, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
            if (l.Type == D3DLIGHT_SPOT) {
                const float direction[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
                glLightfv(name, GL_SPOT_DIRECTION, direction);
                // Phi is the whole cone in radians, GL's cutoff half of it in degrees, with 57.29
                // being 180 / pi. A Phi of 1.5708 gives 45. The clamp keeps to the range GL
                // accepts for a cone.
                const float cutoff = std::clamp(l.Phi * 0.5f * 57.2957795f, 0.0f, 90.0f);
                glLightf(name, GL_SPOT_CUTOFF, cutoff);
                glLightf(name, GL_SPOT_EXPONENT, std::clamp(l.Falloff, 0.0f, 128.0f));
            } else {
                glLightf(name, GL_SPOT_CUTOFF, 180);
            }
        }
        glEnable(name);
    }
}

// Loads the projection and modelview matrices for the kind of vertex drawn, skipping each that is
// already loaded. The matrices themselves are not compared, so a new world, view or projection
// takes effect only once its loaded mark is reset.
void Device::applyTransforms(bool pretransformed) {
    const std::array<GLint, 4>& box = shadow.viewport;
    const Loaded wanted = pretransformed ? Loaded::pretransformed : Loaded::transformed;
    if (loaded_projection != wanted || projection_for != box) {
        loaded_projection = wanted;
        projection_for = box;
        // An empty viewport counts as one pixel, which avoids a division by zero.
        const float vw = static_cast<float>(std::max(box[2], 1)),
                    vh = static_cast<float>(std::max(box[3], 1));
        float m[16] = {};
        if (pretransformed) {
            // Back-buffer pixels to clip space; pixel centres on whole numbers
            // are half a pixel into GL's pixels.
            m[0] = 2 / vw;
            m[12] = (0.5f - static_cast<float>(box[0])) * 2 / vw - 1;
            m[5] = -2 / vh;
            // The sign of y flips because Direct3D counts rows from the top and GL from the
            // bottom. In a 640 by 480 viewport at the origin with height 480, pixel (0, 0) lands
            // at GL window position (0.5, 479.5), the centre of the top-left pixel.
            m[13] = (static_cast<float>(height) - 0.5f - static_cast<float>(box[1])) * 2 / vh - 1;
            m[10] = 2;
            m[14] = -1;
            m[15] = 1;
        } else {
            // projection * F: depth 0..1 to GL's -1..1, and the half-pixel shift
            // of the pixel centres.
            D3DMATRIX fix{};
            fix.m[0][0] = 1;
            fix.m[1][1] = 1;
            // Together with the -1 in the last row this gives z' = 2z - w, so after the divide
            // depth 0 becomes -1 and depth 1 stays 1.
            fix.m[2][2] = 2;
            // A pixel is 2 / vw wide in clip space after the divide, so 1 / vw is half of one:
            // 1/640 for a width of 640. The y term moves down by half a pixel likewise.
            fix.m[3][0] = 1 / vw;
            fix.m[3][1] = -1 / vh;
            fix.m[3][2] = -1;
            fix.m[3][3] = 1;
            // Direct3D's row-vector matrices stored by rows have the same memory layout as GL's
            // column-vector ones stored by columns, so the product is loaded without transposing.
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    m[i * 4 + j] = projection.m[i][0] * fix.m[0][j] + projection.m[i][1] * fix.m[1][j] +
                                   projection.m[i][2] * fix.m[2][j] + projection.m[i][3] * fix.m[3][j];
        }
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(m);
        // The modelview mode is left current because the loads below, and the one in applyLights,
        // do not select it themselves.
        glMatrixMode(GL_MODELVIEW);
    }
    if (loaded_modelview != wanted) {
        loaded_modelview = wanted;
        if (pretransformed) {
            // The projection matrix already takes screen positions all the way to clip space.
            glLoadIdentity();
        } else {
            float m[16];
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    m[i * 4 + j] = world.m[i][0] * view.m[0][j] + world.m[i][1] * view.m[1][j] +
                                   world.m[i][2] * view.m[2][j] + world.m[i][3] * view.m[3][j];
            glLoadMatrixf(m);
        }
    }
}

// Sets up texturing for each unit from its stage: on or off, then the texture, its sampling and
// the combiner. A unit that is off keeps its old bindings, and the shadow still describes them for
// when it comes back on.
void Device::applyStages(const VertexLayout&) {
    // The first stage whose colour operation is D3DTOP_DISABLE ends the chain: if stage 1 is
    // disabled, units 1 and up are off even when stage 2 has a texture. A missing texture turns
    // off its own unit only.
    bool cascade = true;
    for (int unit = 0; unit < texture_units; ++unit) {
        const auto& st = stage_states[unit];
        Texture* texture = textures[unit];
        if (st[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            cascade = false;
        // A stage without a texture passes the colour on.
        const bool on = cascade && texture != nullptr && texture->name != 0;
        if (shadow.texture_enabled[unit] != (on ? 1 : 0)) {
            activeUnit(unit);
            shadow.texture_enabled[unit] = on ? 1 : 0;
            if (on)
                glEnable(GL_TEXTURE_2D);
            else
                glDisable(GL_TEXTURE_2D);
        }
        if (!on)
            continue;
        // Binding comes first because applySampler's glTexParameter calls act on the texture bound
        // to the active unit.
        bindTexture(unit, texture->name);
        applySampler(unit, texture);
        const Shadow::Combiner wanted{st[D3DTSS_COLOROP],
                                      st[D3DTSS_COLORARG1],
                                      st[D3DTSS_COLORARG2],
                                      st[D3DTSS_ALPHAOP],
                                      st[D3DTSS_ALPHAARG1],
                                      st[D3DTSS_ALPHAARG2],
                                      render_states[D3DRS_TEXTUREFACTOR]};
        // The texture factor is part of the comparison because each unit holds its own copy as the
        // environment colour; a new factor therefore resends the combiner of every unit in use.
        if (!shadow.combiner_set[unit] || !(shadow.combiners[unit] == wanted)) {
            shadow.combiner_set[unit] = true;
            shadow.combiners[unit] = wanted;
            applyCombiner(unit, wanted);
        }
    }
}

// Sends one unit's colour operation, alpha operation and constant colour. The unit must be made
// active first, since texture environment calls act on the active one.
void Device::applyCombiner(int unit, const Shadow::Combiner& c) {
    activeUnit(unit);
    combine(false, c.colour_op, c.colour1, c.colour2);
    combine(true, c.alpha_op, c.alpha1, c.alpha2);
    float factor[4];
    colourFloats(c.factor, factor);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
}

// Sampling parameters belong to GL's texture object, not to the unit, so what was last sent is
// remembered in texture->sampler and compared with what this stage asks for.
void Device::applySampler(int unit, Texture* texture) {
    const auto& st = stage_states[unit];
    // Every filter from D3DTEXF_LINEAR upwards, anisotropic included, is treated as linear.
    const bool mag_linear = st[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR;
    const bool min_linear = st[D3DTSS_MINFILTER] >= D3DTEXF_LINEAR;
    SamplerKey key;
    key.mag_filter = mag_linear ? GL_LINEAR : GL_NEAREST;
    // GL joins the minifying and mipmap filters in one value: linear with point mipmaps is
    // GL_LINEAR_MIPMAP_NEAREST. Without a mipmap filter only the base level is sampled.
    switch (st[D3DTSS_MIPFILTER]) {
    case D3DTEXF_POINT:
        key.min_filter = min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        break;
    case D3DTEXF_LINEAR:
        key.min_filter = min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        break;
    default:
        key.min_filter = min_linear ? GL_LINEAR : GL_NEAREST;
        break;
    }
    key.wrap_s = wrapMode(st[D3DTSS_ADDRESSU]);
    key.wrap_t = wrapMode(st[D3DTSS_ADDRESSV]);
    key.border = st[D3DTSS_BORDERCOLOR];
    SamplerKey& have = texture->sampler;
    if (have == key)
        return;
    activeUnit(unit);
    if (have.mag_filter != key.mag_filter)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, key.mag_filter);
    if (have.min_filter != key.min_filter)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, key.min_filter);
    if (have.wrap_s != key.wrap_s)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, key.wrap_s);
    if (have.wrap_t != key.wrap_t)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, key.wrap_t);
    // Any 32-bit value is a possible border colour, so the record cannot show by the colour that
    // none was sent; a negative wrap_s, which no GL wrap mode is, forces the first one.
    if (have.border != key.border || have.wrap_s < 0) {
        float border[4];
        colourFloats(key.border, border);
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    }
    // Recorded last, since the tests above compare against the old values.
    have = key;
}

} // namespace gl
