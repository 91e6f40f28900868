// The OpenGL device behind include/orven/device.h and platform/rendering_system.h, for the
// files of this backend.
//
// One SDL OpenGL 2.1 compatibility context per device, made on the device
// window in CreateDevice. The back buffer is a framebuffer object of exactly the
// requested size, a colour texture with a 16-bit depth buffer; Present puts
// that texture into the window (scaled to fit, aspect kept) and swaps the roles
// of the two colour textures, so the image just presented stays readable as the
// front buffer.
//
// Device states are kept as the device model's values. The GL state they stand
// for is worked out at the next draw or clear, and only for the groups of states
// that changed since the last draw (the dirty groups below); a shadow of GL's
// own state drops every call that would change nothing. Whatever changes GL
// state outside a draw goes through the shadow, which marks the groups it
// touched dirty, so the next draw puts them right. Nothing in the frame path
// asks GL anything (no glGet, no glGetError, no glFinish).
//
// FBO orientation: row 0 of the framebuffer is the bottom of the picture, as the
// window's, so presenting needs no flip and the winding seen on screen is GL's
// window-space winding. Viewport y (from the top) is turned around here.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include <GL/gl.h>
#include <SDL.h>

#include "platform/common/ref_counted.h"
#include "platform/rendering_system.h"

namespace gl {

// What the current context offers: its version (21 for 2.1; 0 when it cannot
// be read) and whether it has an extension.
int glVersion();
bool hasExtension(const char* name);

inline constexpr int max_stages = 8;
inline constexpr int max_lights = 8;

class Device;

// What a device made and must let go of when it goes first: the GL objects die
// with its context, and the resource is left without a device.
class Resource {
public:
    explicit Resource(Device* device);
    virtual ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    virtual void orphan() = 0;
    Device* device;
};

// An image in system memory; needs no device.
class Surface final : public platform::RefCounted<IDirect3DSurface8> {
public:
    Surface(uint32_t width, uint32_t height, D3DFORMAT format);
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override;
    HRESULT UnlockRect() override;

    uint32_t width, height;
    D3DFORMAT format;
    std::vector<uint32_t> pixels; // top row first, 0xAARRGGBB
    bool locked = false;
};

// The sampler states last given to a texture object (GL keeps them there, the
// device model keeps them per stage).
struct SamplerKey {
    GLint min_filter = -1, mag_filter = -1, wrap_s = -1, wrap_t = -1;
    uint32_t border = 0;
    bool operator==(const SamplerKey&) const = default;
};

class Texture final : public platform::RefCounted<IDirect3DTexture8>, public Resource {
public:
    // What GL starts with: the zeros of the memory copy, or, for a texture
    // whose every texel drawn from is locked and written first, nothing yet.
    enum class Start { zeroed, unread };
    Texture(Device* device, uint32_t width, uint32_t height, uint32_t levels, D3DFORMAT format,
            uint32_t usage, D3DPOOL pool, Start start = Start::zeroed);
    ~Texture() override;
    void orphan() override {
        name = 0;
        device = nullptr;
    }
    uint32_t GetLevelCount() override { return static_cast<uint32_t>(levels.size()); }
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override;
    HRESULT UnlockRect(uint32_t level) override;

    struct Level {
        uint32_t width, height;
        std::unique_ptr<uint32_t[], void (*)(void*)> pixels; // top row first, zeroed at creation
        bool locked = false;
        RECT locked_rect{}; // what the lock handed out: the part UnlockRect uploads
    };
    GLuint name = 0;
    D3DFORMAT format;
    uint32_t usage;
    D3DPOOL pool;
    std::vector<Level> levels;
    SamplerKey sampler;
};

// Vertex or index data: a copy in memory (what Lock hands out, and what the
// device reads for pre-transformed vertices) and a GL buffer object.
class BufferData : public Resource {
public:
    BufferData(Device* device, GLenum target, uint32_t length);
    ~BufferData() override;
    void orphan() override {
        name = 0;
        device = nullptr;
    }
    HRESULT lock(uint32_t offset, uint32_t size, uint8_t** data);
    HRESULT unlock();

    GLenum target;
    GLuint name = 0;
    std::vector<uint8_t> bytes;
    bool locked = false;
};

class VertexBuffer final : public platform::RefCounted<IDirect3DVertexBuffer8> {
public:
    VertexBuffer(Device* device, uint32_t length, uint32_t fvf)
        : data(device, GL_ARRAY_BUFFER, length), fvf(fvf) {}
    HRESULT Lock(uint32_t offset, uint32_t size, uint8_t** bytes, uint32_t) override {
        return data.lock(offset, size, bytes);
    }
    HRESULT Unlock() override { return data.unlock(); }
    BufferData data;
    uint32_t fvf;
};

class IndexBuffer final : public platform::RefCounted<IDirect3DIndexBuffer8> {
public:
    IndexBuffer(Device* device, uint32_t length, D3DFORMAT format)
        : data(device, GL_ELEMENT_ARRAY_BUFFER, length), format(format) {}
    HRESULT Lock(uint32_t offset, uint32_t size, uint8_t** bytes, uint32_t) override {
        return data.lock(offset, size, bytes);
    }
    HRESULT Unlock() override { return data.unlock(); }
    BufferData data;
    D3DFORMAT format;
};

// Where each field of a flexible vertex format lies.
struct VertexLayout {
    bool valid = false;
    bool rhw = false;
    int normal = -1, diffuse = -1, specular = -1;
    int tex_count = 0;
    std::array<int, max_stages> tex{};
    uint32_t size = 0;
};
VertexLayout vertexLayout(uint32_t fvf);

// GL state as last set through the shadow.
struct Shadow {
    enum Cap {
        blend,
        depth_test,
        alpha_test,
        cull_face,
        fog,
        lighting,
        color_material,
        normalize,
        dither,
        color_sum,
        scissor,
        cap_count
    };
    std::array<int8_t, cap_count> caps;
    GLenum blend_src = 0, blend_dst = 0, depth_func = 0, alpha_func = 0, front_face = 0, polygon_mode = 0,
           shade_model = 0, fog_mode = 0;
    int depth_mask = -1;
    float alpha_ref = -1, fog_start = -1, fog_end = -1, fog_density = -1;
    uint32_t fog_colour = 0, ambient = 0, clear_colour = 0;
    bool fog_colour_set = false, ambient_set = false, clear_colour_set = false;
    float clear_depth = -1;
    std::array<GLint, 4> viewport{-1, -1, -1, -1}, scissor_box{-1, -1, -1, -1};
    float depth_near = -1, depth_far = -1;
    int active_unit = -1, client_unit = -1;
    std::array<GLuint, max_stages> bound{};
    std::array<int8_t, max_stages> texture_enabled;
    std::array<int8_t, max_stages> texcoord_enabled;
    GLenum matrix_mode = 0;
    struct Combiner {
        uint32_t colour_op = 0, colour1 = 0, colour2 = 0, alpha_op = 0, alpha1 = 0, alpha2 = 0, factor = 0;
        bool operator==(const Combiner&) const = default;
    };
    std::array<Combiner, max_stages> combiners{};
    std::array<bool, max_stages> combiner_set{};
    int8_t normal_array = -1, colour_array = -1, secondary_array = -1;
    // Whether GL's current normal is (0, 0, 0), colour white, secondary colour
    // black: what a draw without that array needs. A draw with the array
    // leaves the current value undefined.
    bool normal_zero = false, colour_white = false, secondary_black = false;
    GLuint array_buffer = 0, element_buffer = 0;
    // The arrays as last given to GL: the buffer, the pointer or offset, the
    // stride and the number of components.
    struct Pointer {
        GLuint buffer = 0;
        const void* at = nullptr;
        GLsizei stride = -1;
        GLint size = 0;
        bool operator==(const Pointer&) const = default;
    };
    Pointer vertex_pointer, normal_pointer, colour_pointer, secondary_pointer;
    std::array<Pointer, max_stages> texcoord_pointers;
    Shadow() {
        caps.fill(-1);
        texture_enabled.fill(-1);
        texcoord_enabled.fill(-1);
    }
};

class Direct3D;

class Device final : public platform::RefCounted<IDirect3DDevice8> {
public:
    // Returns null (and a status in `result`) when the device cannot be made.
    static Device* create(Direct3D* owner, SDL_Window* window, const D3DPRESENT_PARAMETERS& parameters,
                          HRESULT* result);
    ~Device() override;

    // platform::waitForVerticalRetrace: each swap at the retrace, or at the
    // parameters' interval; false when the window system cannot change it.
    bool waitForRetrace(bool wait) const;

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) override;
    HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) override;
    HRESULT GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* value) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
    HRESULT Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR colour, float z,
                  uint32_t stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT* source, const RECT* dest, WindowHandle override_window,
                    const void* dirty_region) override;
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture8* texture) override;
    HRESULT GetTexture(uint32_t stage, IDirect3DBaseTexture8** texture) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT CreateImageSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                               IDirect3DSurface8** surface) override;
    HRESULT GetFrontBuffer(IDirect3DSurface8* surface) override;
    HRESULT SetVertexShader(uint32_t fvf) override;
    HRESULT GetVertexShader(uint32_t* fvf) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT GetMaterial(D3DMATERIAL8* material) override;
    HRESULT SetLight(uint32_t index, const D3DLIGHT8* light) override;
    HRESULT GetLight(uint32_t index, D3DLIGHT8* light) override;
    HRESULT LightEnable(uint32_t index, int32_t enable) override;
    HRESULT GetLightEnable(uint32_t index, int32_t* enable) override;
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** texture) override;
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override;
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override;
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer8* buffer, uint32_t stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, uint32_t base_vertex) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t start_vertex, uint32_t primitive_count) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, uint32_t min_index, uint32_t vertex_count,
                                 uint32_t start_index, uint32_t primitive_count) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitive_count, const void* vertices,
                            uint32_t stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t min_index, uint32_t vertex_count,
                                   uint32_t primitive_count, const void* indices, D3DFORMAT index_format,
                                   const void* vertices, uint32_t stride) override;

    // For the backend's resources: makes this device's context current.
    void makeCurrent();
    // Binds a texture on the active unit for an upload, keeping the shadow true.
    void bindForUpload(GLuint texture);
    void bindBufferForUpload(GLenum target, GLuint buffer);
    void forgetTexture(GLuint texture);
    void forgetBuffer(GLuint buffer);
    void adopt(Resource* resource) { resources.push_back(resource); }
    void disown(Resource* resource);

    // The stream source and indices, for HeldStates (and tests) to read.
    struct StreamBinding {
        VertexBuffer* stream = nullptr;
        uint32_t stride = 0;
        IndexBuffer* indices = nullptr;
        uint32_t base_vertex = 0;
    };
    StreamBinding streamBinding() const { return {stream, stream_stride, indices, base_vertex}; }

private:
    Device(Direct3D* owner, SDL_Window* window, SDL_GLContext context,
           const D3DPRESENT_PARAMETERS& parameters);
    bool createFramebuffers();
    bool makeColourBuffer(int i);
    // Put the back buffer into the window's picture box (the window w by h
    // pixels): copied when it is the picture's own size, else drawn.
    void copyPicture();
    void drawPicture(int w, int h);

    // Where vertices come from for one draw.
    struct Source {
        const uint8_t* cpu; // the vertex bytes in memory
        GLuint buffer;      // 0 for the caller's memory
        uint32_t stride;
        uint32_t offset; // bytes to vertex 0
        uint32_t first;  // vertices [first, first + count) are used
        uint32_t count;
    };
    // Draws source.first.. as an array, or through `index_count` indices at
    // `indices` (an offset into `index_buffer` when that is not 0).
    HRESULT draw(D3DPRIMITIVETYPE type, uint32_t primitive_count, const Source& source, const void* indices,
                 GLuint index_buffer, GLenum index_type);
    // The groups of device states that are translated together, each marked
    // dirty by whatever changes one of its states, or the GL state it stands for.
    struct Dirty {
        enum : uint32_t {
            depth = 1 << 0,    // z enable, z write, z function
            blend = 1 << 1,    // alpha blending and its factors
            alpha = 1 << 2,    // the alpha test
            raster = 1 << 3,   // culling, fill mode, shading, dithering
            fog = 1 << 4,      // fog and its mode, range, colour
            lighting = 1 << 5, // lighting, colour material, ambient, specular, material, lights
            viewport = 1 << 6, // viewport, scissor, depth range
            stages = 1 << 7,   // texture stages, their textures, the texture factor
            all = (1 << 8) - 1,
        };
    };
    static uint32_t dirtyGroup(D3DRENDERSTATETYPE state);
    // A change of GL state made outside a draw: the groups it belongs to are
    // translated again at the next draw.
    void touched(uint32_t groups) {
        if (!applying)
            dirty |= groups;
    }
    void applyStates(const VertexLayout& layout);
    void applyViewport(bool pretransformed);
    void applyTransforms(bool pretransformed);
    void applyLights();
    void applyMaterial();
    void applyStages(const VertexLayout& layout);
    void applyCombiner(int unit, const Shadow::Combiner& combiner);
    void applySampler(int stage, Texture* texture);
    void setArrays(const VertexLayout& layout, const Source& source);
    // glXxxPointer through the shadow: false when GL has it already.
    static bool pointerChanged(Shadow::Pointer& shadowed, GLuint buffer, const void* at, GLsizei stride,
                               GLint size);

    // Shadowed GL calls.
    void cap(Shadow::Cap which, bool on);
    void activeUnit(int unit);
    void clientUnit(int unit);
    void bindTexture(int unit, GLuint texture);
    void bindArrayBuffer(GLuint buffer);
    void bindElementBuffer(GLuint buffer);
    void setViewportBox(const std::array<GLint, 4>& box);
    void setScissorBox(const std::array<GLint, 4>& box);
    void setDepthRange(float near, float far);
    void setDepthMask(bool on);
    void setClearColour(D3DCOLOR colour);
    std::array<GLint, 4> glBox(int32_t x, int32_t y, int32_t w, int32_t h) const;

    Direct3D* owner;
    SDL_Window* window;
    SDL_GLContext context;
    uint32_t width, height;
    bool fullscreen;
    int swap_interval; // the parameters' presentation interval: 0 immediate, 1 at the retrace
    GLuint framebuffers[2] = {0, 0};
    GLuint colour_textures[2] = {0, 0};
    GLuint depth_buffer = 0;
    int back = 0; // index of the back buffer; the other is the front buffer
    int window_w = -1, window_h = -1;
    std::array<GLint, 4> picture_box{}; // where Present puts the picture in the window
    bool letterboxed = false;
    GLint present_filter = GL_NEAREST; // the colour textures' filters: linear when scaled
    bool shown_once = false;           // whether a frame has been presented (see copyPicture)
    bool in_scene = false;
    int texture_units = 1;

    std::array<uint32_t, 256> render_states{};
    std::array<std::array<uint32_t, 32>, max_stages> stage_states{};
    std::array<Texture*, max_stages> textures{};
    D3DVIEWPORT8 viewport{};
    D3DMATRIX world{}, view{}, projection{};
    std::array<D3DMATRIX, max_stages> texture_transforms{};
    uint32_t fvf = 0;
    VertexLayout fvf_layout = vertexLayout(0);
    D3DMATERIAL8 material{};
    struct LightSlot {
        D3DLIGHT8 light;
        bool enabled = false;
    };
    std::map<uint32_t, LightSlot> lights;
    std::vector<uint32_t> enabled_lights; // in the order they were enabled
    VertexBuffer* stream = nullptr;
    uint32_t stream_stride = 0;
    IndexBuffer* indices = nullptr;
    uint32_t base_vertex = 0;

    // What is loaded into GL's matrices and lights.
    enum class Loaded { nothing, pretransformed, transformed };
    Loaded loaded_modelview = Loaded::nothing, loaded_projection = Loaded::nothing;
    bool lights_dirty = true, material_dirty = true;
    uint32_t dirty = Dirty::all;
    bool applying = false;                 // inside applyStates: its GL changes mark nothing dirty
    int applied_layout = -1;               // the layout flags the dirty groups were last translated for
    std::array<GLint, 4> projection_for{}; // the viewport the projection was made for
    Shadow shadow;
    std::vector<float> positions; // pre-transformed positions, made homogeneous
    std::vector<Resource*> resources;

    friend class Sprite;
};

class Direct3D final : public platform::RefCounted<IDirect3D8> {
public:
    Direct3D();
    ~Direct3D() override;
    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, WindowHandle focus_window,
                         uint32_t behaviour_flags, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice8** device) override;
};

// How a helper's batch (the sprite's, the text object's) draws: the first
// stage's texture times the vertex colour, blended by its alpha over what is
// there, over everything (no depth test, culling, fog or lighting), the later
// stages off. The batches differ only in these two.
struct BatchLook {
    D3DSHADEMODE shade_mode;
    D3DTEXTUREFILTERTYPE filter; // minifying and magnifying; no mipmaps
};

// A batch's vertex: a screen position, its colour, one texture coordinate.
struct BatchVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
inline constexpr uint32_t batch_fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// What a batch draws over and puts back at its end: the states its look sets,
// the vertex format, the first stage's texture, and the stream source and
// indices that drawing from memory unsets. Each object is referenced while held.
class HeldStates {
public:
    // Saves what the batch changes, then sets the look.
    void hold(Device& device, BatchLook look);
    void putBack(Device& device);

    static constexpr size_t render_state_count = 11, stage_state_count = 13;

private:
    std::array<uint32_t, render_state_count> render_states{};
    std::array<uint32_t, stage_state_count> stage_states{};
    uint32_t fvf = 0;
    IDirect3DBaseTexture8* texture = nullptr;
    Device::StreamBinding binding{};
};

class Sprite final : public platform::RefCounted<ID3DXSprite> {
public:
    explicit Sprite(Device* device);
    ~Sprite() override;
    HRESULT Begin() override;
    HRESULT End() override;
    HRESULT Draw(IDirect3DTexture8* texture, const RECT* source, const D3DXVECTOR2* scaling,
                 const D3DXVECTOR2* centre, float rotation, const D3DXVECTOR2* translation,
                 D3DCOLOR colour) override;
    HRESULT DrawTransform(IDirect3DTexture8* texture, const RECT* source, const D3DMATRIX* transform,
                          D3DCOLOR colour) override;

private:
    HRESULT drawQuad(IDirect3DTexture8* texture, const RECT* source, const float m[3][2], D3DCOLOR colour);
    Device* device;
    bool begun = false;
    HeldStates held;
};

} // namespace gl
