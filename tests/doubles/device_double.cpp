/*
 * Stands in for Direct3D 8 and its sprite and image helpers without drawing anything.
 * Direct3DCreate8 gives the root object, which makes the device, which in turn makes surfaces.
 * Many calls become lines of text in `device_calls`, in the order they came, while the `last_`
 * variables keep arguments a test may want to examine. The `_result` variables and
 * `direct3d_available` are set beforehand to make single steps fail. Apart from the viewport, the
 * device stores no state, so its getters answer zero or null whatever was set.
 */
#include "doubles/device_double.h"

#include <string>

#include "platform/common/ref_counted.h"

namespace doubles {
std::vector<std::string> device_calls;
bool direct3d_available = true;
HRESULT create_device_result = D3D_OK;
HRESULT create_sprite_result = D3D_OK;
HRESULT front_buffer_result = D3D_OK;
HRESULT save_surface_result = D3D_OK;
bool retrace_wait_result = true;
D3DPRESENT_PARAMETERS last_presentation{};
std::string last_saved_path;
uint32_t last_surface_width = 0, last_surface_height = 0;
int live_objects = 0;

// Restores the log, the preset answers and the kept arguments. `live_objects` is left alone,
// because objects that survive the reset still lower it when they are destroyed.
void resetDevice() {
    device_calls.clear();
    direct3d_available = true;
    create_device_result = create_sprite_result = front_buffer_result = save_surface_result = D3D_OK;
    retrace_wait_result = true;
    last_presentation = {};
    last_saved_path.clear();
    last_surface_width = last_surface_height = 0;
}
} // namespace doubles

namespace {

void record(const std::string& call) {
    doubles::device_calls.push_back(call);
}
// Direct3D's states and types pass through here too, so the log shows their numbers and not their
// names.
std::string str(uint32_t v) {
    return std::to_string(v);
}

// Counted as the backend counts, each Release recorded and each object alive
// counted.
template <typename Base>
class Counted : public platform::RefCounted<Base> {
public:
    // Keeps the pointer, not a copy of the text, so `kind` has to outlive the object; the classes
    // below pass literals.
    explicit Counted(const char* kind) : kind(kind) { ++doubles::live_objects; }
    uint32_t Release() override {
        // Recorded before the base's Release, which may destroy the object and `kind` with it.
        // Each Release gives a line, not just the last; whether the object is gone shows in
        // `live_objects`.
        record(std::string(kind) + " Release");
        // The qualified name reaches the base's version; an unqualified call would come back here
        // without end.
        return platform::RefCounted<Base>::Release();
    }

protected:
    // Protected, so that outside code cannot delete the object directly and has to go through
    // Release.
    ~Counted() override { --doubles::live_objects; }

private:
    const char* kind;
};

class Surface : public Counted<IDirect3DSurface8> {
public:
    Surface() : Counted("surface") {}
    // No pixels stand behind a surface, so describing or locking it fails and the caller has to
    // take its failure path.
    HRESULT GetDesc(D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
    HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, uint32_t) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect() override { return D3DERR_INVALIDCALL; }
};

class Device : public Counted<IDirect3DDevice8> {
public:
    // A new device's viewport is its whole back buffer.
    explicit Device(const D3DPRESENT_PARAMETERS& parameters)
        : Counted("device"), viewport{0, 0, parameters.BackBufferWidth, parameters.BackBufferHeight, 0, 1} {}
    // State 7 with value 1 is logged as "SetRenderState 7 1".
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override {
        record("SetRenderState " + str(state) + " " + str(value));
        return D3D_OK;
    }
    // Answers 0 even after a SetRenderState, so code that saves a state and restores it later is
    // logged as setting 0.
    HRESULT GetRenderState(D3DRENDERSTATETYPE, uint32_t* value) override {
        *value = 0;
        return D3D_OK;
    }
    HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) override {
        record("SetTextureStageState " + str(stage) + " " + str(type) + " " + str(value));
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT8* v) override {
        // The depths are written with six decimals: a 640 by 480 viewport at the origin with
        // depths 0 to 1 ends in "640 480 0.000000 1.000000".
        record("SetViewport " + str(v->X) + " " + str(v->Y) + " " + str(v->Width) + " " + str(v->Height) +
               " " + std::to_string(v->MinZ) + " " + std::to_string(v->MaxZ));
        // Kept by value for GetViewport, so a caller can save the viewport, change it and put it
        // back.
        viewport = *v;
        return D3D_OK;
    }
    HRESULT GetViewport(D3DVIEWPORT8* v) override {
        *v = viewport;
        return D3D_OK;
    }
    HRESULT Clear(uint32_t count, const RECT*, uint32_t flags, D3DCOLOR colour, float z,
                  uint32_t stencil) override {
        char text[96];
        // The colour has eight hex digits and the depth its shortest form, as in "Clear 0 3
        // 0xFF000000 1 0". The rectangles themselves are not logged, only their count.
        std::snprintf(text, sizeof text, "Clear %u %u 0x%08X %g %u", count, flags, colour, z, stencil);
        record(text);
        return D3D_OK;
    }
    HRESULT BeginScene() override {
        record("BeginScene");
        return D3D_OK;
    }
    HRESULT EndScene() override {
        record("EndScene");
        return D3D_OK;
    }
    HRESULT Present(const RECT*, const RECT*, WindowHandle, const void*) override {
        record("Present");
        return D3D_OK;
    }
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture8* texture) override {
        // Tells only whether a texture was set, not which one.
        record("SetTexture " + str(stage) + (texture == nullptr ? " none" : " texture"));
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX*) override {
        record("SetTransform " + str(state));
        return D3D_OK;
    }
    // Gives a matrix of zeros, not the identity and not what SetTransform received.
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX* matrix) override {
        *matrix = {};
        return D3D_OK;
    }
    HRESULT CreateImageSurface(uint32_t width, uint32_t height, D3DFORMAT,
                               IDirect3DSurface8** surface) override {
        // The size is kept for the test, since the surface itself does not know it.
        doubles::last_surface_width = width;
        doubles::last_surface_height = height;
        *surface = new Surface();
        return D3D_OK;
    }
    // Leaves the surface untouched and only gives the preset answer.
    HRESULT GetFrontBuffer(IDirect3DSurface8*) override { return doubles::front_buffer_result; }

    // What only a module draws with: recorded by name, answering D3D_OK or
    // D3DERR_INVALIDCALL where an object would have to be made.
    HRESULT GetTextureStageState(uint32_t, D3DTEXTURESTAGESTATETYPE, uint32_t* value) override {
        *value = 0;
        return D3D_OK;
    }
    // Succeeds with null, so a caller that restores or releases the texture has to allow for none.
    HRESULT GetTexture(uint32_t, IDirect3DBaseTexture8** texture) override {
        *texture = nullptr;
        return D3D_OK;
    }
    // Only logged, without the matrix; GetTransform is not affected.
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX*) override {
        return named("MultiplyTransform " + str(state));
    }
    HRESULT SetVertexShader(uint32_t fvf) override { return named("SetVertexShader " + str(fvf)); }
    HRESULT GetVertexShader(uint32_t* fvf) override {
        *fvf = 0;
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL8*) override { return named("SetMaterial"); }
    HRESULT GetMaterial(D3DMATERIAL8* material) override {
        *material = {};
        return D3D_OK;
    }
    HRESULT SetLight(uint32_t index, const D3DLIGHT8*) override { return named("SetLight " + str(index)); }
    HRESULT GetLight(uint32_t, D3DLIGHT8* light) override {
        *light = {};
        return D3D_OK;
    }
    HRESULT LightEnable(uint32_t index, int32_t on) override {
        return named("LightEnable " + str(index) + " " + std::to_string(on));
    }
    HRESULT GetLightEnable(uint32_t, int32_t* on) override {
        *on = 0;
        return D3D_OK;
    }
    // Fails like the two buffer creations below, without a log line and without writing the output
    // pointer, so the caller must check the result before using it.
    HRESULT CreateTexture(uint32_t, uint32_t, uint32_t, uint32_t, D3DFORMAT, D3DPOOL,
                          IDirect3DTexture8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexBuffer(uint32_t, uint32_t, uint32_t, D3DPOOL, IDirect3DVertexBuffer8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateIndexBuffer(uint32_t, uint32_t, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetStreamSource(uint32_t, IDirect3DVertexBuffer8*, uint32_t) override {
        return named("SetStreamSource");
    }
    HRESULT SetIndices(IDirect3DIndexBuffer8*, uint32_t) override { return named("SetIndices"); }
    // The draw calls log the primitive type and the primitive count but not the start or the
    // vertex data: type 4 with 2 primitives gives "DrawPrimitive 4 2".
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t, uint32_t count) override {
        return named("DrawPrimitive " + str(type) + " " + str(count));
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, uint32_t, uint32_t, uint32_t,
                                 uint32_t count) override {
        return named("DrawIndexedPrimitive " + str(type) + " " + str(count));
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t count, const void*, uint32_t) override {
        return named("DrawPrimitiveUP " + str(type) + " " + str(count));
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t, uint32_t, uint32_t count, const void*,
                                   D3DFORMAT, const void*, uint32_t) override {
        return named("DrawIndexedPrimitiveUP " + str(type) + " " + str(count));
    }

private:
    // Records and succeeds in one expression, which keeps the methods above to a single line.
    static HRESULT named(const std::string& call) {
        record(call);
        return D3D_OK;
    }

    // Starts as the whole back buffer and changes only in SetViewport.
    D3DVIEWPORT8 viewport;
};

// Accepts all drawing without a log line; only its Release and its place in `live_objects` can be
// observed.
class Sprite : public Counted<ID3DXSprite> {
public:
    Sprite() : Counted("sprite") {}
    HRESULT Begin() override { return D3D_OK; }
    HRESULT End() override { return D3D_OK; }
    HRESULT Draw(IDirect3DTexture8*, const RECT*, const D3DXVECTOR2*, const D3DXVECTOR2*, float,
                 const D3DXVECTOR2*, D3DCOLOR) override {
        return D3D_OK;
    }
    HRESULT DrawTransform(IDirect3DTexture8*, const RECT*, const D3DMATRIX*, D3DCOLOR) override {
        return D3D_OK;
    }
};

class Direct3D : public Counted<IDirect3D8> {
public:
    Direct3D() : Counted("direct3d") {}
    // The same desktop mode for any adapter, so what the host derives from it is predictable in a
    // test.
    HRESULT GetAdapterDisplayMode(uint32_t, D3DDISPLAYMODE* mode) override {
        *mode = {1024, 768, 60, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    HRESULT CreateDevice(uint32_t, D3DDEVTYPE, WindowHandle, uint32_t, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice8** device) override {
        // Kept before the result is decided, so a test can also examine the parameters of an
        // attempt that fails.
        doubles::last_presentation = *parameters;
        if (doubles::create_device_result < 0)
            return doubles::create_device_result;
        *device = new Device(*parameters);
        return D3D_OK;
    }
};

} // namespace

// The device is not used, so null would do. The flag goes into the same log as the device's calls,
// which shows where the wait falls among them; the answer does not depend on it.
bool platform::waitForVerticalRetrace(IDirect3DDevice8*, bool wait) {
    doubles::device_calls.push_back(std::string("waitForVerticalRetrace(") + (wait ? "true" : "false") + ")");
    return doubles::retrace_wait_result;
}

// Null is how a missing Direct3D shows itself to the host. The version asked for is ignored.
IDirect3D8* Direct3DCreate8(uint32_t) {
    return doubles::direct3d_available ? new Direct3D() : nullptr;
}

HRESULT D3DXCreateSprite(IDirect3DDevice8*, ID3DXSprite** sprite) {
    // On failure the output pointer is not written.
    if (doubles::create_sprite_result < 0)
        return doubles::create_sprite_result;
    *sprite = new Sprite();
    return D3D_OK;
}

HRESULT D3DXSaveSurfaceToFileA(const char* file, D3DXIMAGE_FILEFORMAT, IDirect3DSurface8*, const void*,
                               const RECT*) {
    // No file is written. The path is kept even when the preset answer is a failure.
    doubles::last_saved_path = file;
    return doubles::save_surface_result;
}
