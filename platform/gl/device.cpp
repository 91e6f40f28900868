// The device on OpenGL: states, viewports, transforms, scenes and the GL state
// it shadows. The back buffer, clearing and presenting are in back_buffer.cpp,
// drawing in draw.cpp, resources in resources.cpp.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>

#include "platform/gl/gl_device.h"
#include "platform/sdl/sdl_window.h"

namespace gl {

namespace {

// The largest back buffer and image surface, in either direction.
constexpr uint32_t largest_back_buffer = 16384;

D3DMATRIX identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

// Each element is row i of a times column j of b. With row vectors, as Direct3D uses them, the
// product applies a first and b after it. The result is built in a local, so it may later be
// stored over either input.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Render states are all 32-bit integers, so the float ones are kept as their bit pattern:
// floatBits(1) is 0x3F800000. Copying the bytes avoids reading a float through an integer pointer,
// which the language leaves undefined.
uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The fixed-function pipeline with framebuffer objects (a texture as the
// colour buffer) and BGRA colour arrays: any Mesa driver has both.
bool contextIsUsable() {
    // Both helpers read strings of the current context, so one must be current by now. A version
    // that can't be read comes back as 0 and is refused here.
    const int v = glVersion();
    if (v < 21)
        return false;
    const bool fbo = v >= 30 || hasExtension("GL_ARB_framebuffer_object");
    const bool bgra =
        v >= 32 || hasExtension("GL_ARB_vertex_array_bgra") || hasExtension("GL_EXT_vertex_array_bgra");
    return fbo && bgra;
}

// Keeps the GL driver's libraries mapped once a context has loaded them. SDL
// unloads them with the last GL window; loading them again for a later device
// is slow, and a driver unmapped before exit leaves its allocations nameless to
// the leak checker, whose suppressions go by library name.
void pinDriver() {
    static bool pinned = false;
    if (pinned)
        return;
    // Set before the walk, so the work is tried once per process whether or not any library is
    // found.
    pinned = true;
    // Named first and opened after the walk: the walk holds a loader lock that a
    // dlopen inside it would take in the other order from a dlopen on another
    // thread (the media framework loads its plugins beside the device's creation).
    std::vector<std::string> driver;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* names) {
            const char* name = info->dlpi_name;
            // The main program is listed with an empty name and can't be opened by it.
            if (name != nullptr && name[0] != '\0' &&
                (std::strstr(name, "/dri/") != nullptr || std::strstr(name, "gallium") != nullptr ||
                 std::strstr(name, "_mesa") != nullptr || std::strstr(name, "glapi") != nullptr ||
                 std::strstr(name, "libEGL") != nullptr || std::strstr(name, "libGL") != nullptr))
                static_cast<std::vector<std::string>*>(names)->push_back(name);
            // Zero goes on to the next library; any other value would end the walk at the first
            // one.
            return 0;
        },
        &driver);
    // RTLD_NOLOAD finds only what is still mapped and loads nothing anew; RTLD_NODELETE then marks
    // that library to stay. The mark outlives the handle, so the handle isn't kept.
    for (const std::string& name : driver)
        dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace

// Finds the name as a whole word in the space-separated list. A plain substring search would take
// GL_EXT_texture3D for GL_EXT_texture; here the character after the match is '3', so the search
// moves on one character and tries again. With no current context the list is null and the answer
// is false.
bool hasExtension(const char* name) {
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (all == nullptr)
        return false;
    const size_t length = std::strlen(name);
    for (const char* p = std::strstr(all, name); p != nullptr; p = std::strstr(p + 1, name))
        if ((p == all || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    return false;
}

// Packs the version into one number for comparison: "2.1 Mesa" gives 21 and "3.0" gives 30. This
// orders versions correctly as long as the minor number is a single digit. Returns 0 if the string
// is missing or doesn't start with two numbers.
int glVersion() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2)
        return 0;
    return major * 10 + minor;
}

// Enters the resource in the device's list, through which the device's destructor reaches the
// resources that outlive it.
Resource::Resource(Device* device) : device(device) {
    device->adopt(this);
}

Resource::~Resource() {
    if (device != nullptr)
        device->disown(this);
}

// Fills the gap with the last entry instead of shifting the rest, so the list keeps no order. A
// resource that isn't listed is ignored.
void Device::disown(Resource* resource) {
    auto found = std::find(resources.begin(), resources.end(), resource);
    if (found != resources.end()) {
        *found = resources.back();
        resources.pop_back();
    }
}

// Builds the context first and the device around it. Every early return leaves the result at
// D3DERR_NOTAVAILABLE; D3D_OK is set only once the framebuffers exist. The window must have been
// created with SDL's OpenGL flag, since a context can't be made for it otherwise.
Device* Device::create(Direct3D* owner, SDL_Window* window, const D3DPRESENT_PARAMETERS& parameters,
                       HRESULT* result) {
    *result = D3DERR_NOTAVAILABLE;
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0)
        return nullptr;
    // SDL reads these attributes when it creates the context, so they have to come first. Version
    // 2.1 with no profile asked for keeps the fixed-function calls that this device relies on; a
    // core profile would lack them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);

    const bool fullscreen = parameters.Windowed == 0;
    if (fullscreen) {
        // The whole screen at the screen's own mode: Present scales the back
        // buffer, which stays as asked, to the window's real size.
        if (!sdl::fillScreen(window))
            return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    // The order of the tests matters: contextIsUsable queries whichever context is current, so
    // this one has to be made current before it is asked.
    if (context == nullptr || SDL_GL_MakeCurrent(window, context) != 0 || !contextIsUsable()) {
        if (context != nullptr)
            SDL_GL_DeleteContext(context);
        // No device exists yet whose destructor would take the window out of full screen, so it is
        // undone by hand.
        if (fullscreen)
            SDL_SetWindowFullscreen(window, 0);
        return nullptr;
    }
    // Has to follow the creation of the context, as the driver's libraries are looked up among
    // those already mapped.
    pinDriver();

    // From here the device owns the context. Its destructor deletes it and restores the window, so
    // a failure below needs only Release.
    Device* device = new Device(owner, window, context, parameters);
    // Not every window system can change it (Xvfb's cannot): not fatal.
    device->waitForRetrace(false);
    if (!device->createFramebuffers()) {
        device->Release();
        return nullptr;
    }
    *result = D3D_OK;
    return device;
}

// Waiting forces an interval of 1; not waiting goes back to the interval the device was created
// with, which isn't necessarily 0. A device created with D3DPRESENT_INTERVAL_IMMEDIATE switches
// between 1 and 0, while others stay at 1 either way. SDL applies this to the current context and
// the result tells whether it was accepted.
bool Device::waitForRetrace(bool wait) const {
    return SDL_GL_SetSwapInterval(wait ? 1 : swap_interval) == 0;
}

// Fills in the state a program may read back before setting anything, and makes no GL calls
// itself. Any presentation interval other than immediate becomes a wait for one retrace.
Device::Device(Direct3D* owner, SDL_Window* window, SDL_GLContext context, const D3DPRESENT_PARAMETERS& p)
    : owner(owner), window(window), context(context), width(p.BackBufferWidth), height(p.BackBufferHeight),
      fullscreen(p.Windowed == 0),
      swap_interval(p.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1) {
    // Held until the end of the destructor, because the owner's own destructor shuts down SDL's
    // video, which the window and context depend on.
    owner->AddRef();
    const bool depth = p.EnableAutoDepthStencil != 0;
    // Depth testing starts on only if the device was asked to make a depth buffer.
    render_states[D3DRS_ZENABLE] = depth ? D3DZB_TRUE : D3DZB_FALSE;
    render_states[D3DRS_FILLMODE] = D3DFILL_SOLID;
    render_states[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    render_states[D3DRS_ZWRITEENABLE] = 1;
    render_states[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    render_states[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    render_states[D3DRS_CULLMODE] = D3DCULL_CCW;
    render_states[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    render_states[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    render_states[D3DRS_FOGSTART] = floatBits(0);
    render_states[D3DRS_FOGEND] = floatBits(1);
    render_states[D3DRS_FOGDENSITY] = floatBits(1);
    render_states[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    render_states[D3DRS_LIGHTING] = 1;
    render_states[D3DRS_COLORVERTEX] = 1;
    // Only stage 0 starts active: it multiplies the texture's colour with the current colour and
    // takes alpha from the texture alone. The other stages start disabled, but their arguments are
    // filled in so that they read back properly.
    for (int s = 0; s < max_stages; ++s) {
        auto& st = stage_states[s];
        st[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        st[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        st[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        st[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        st[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        st[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        st[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        texture_transforms[s] = identity();
    }
    viewport = D3DVIEWPORT8{0, 0, width, height, 0, 1};
    world = view = projection = identity();
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    depth_buffer = depth ? 1 : 0; // made for real in createFramebuffers
}

// Tears down in the order of dependence: the references the device holds, the resources others
// still hold, its own GL objects, then the context and last the owner. The context is made current
// first because deleting GL objects acts on the current one.
Device::~Device() {
    makeCurrent();
    for (auto*& texture : textures)
        if (texture != nullptr) {
            texture->Release();
            texture = nullptr;
        }
    if (stream != nullptr)
        stream->Release();
    if (indices != nullptr)
        indices->Release();
    // What is left in the list is still referenced from elsewhere and will outlive the device. The
    // loop walks the list itself, so orphan must not call disown, which would change the list
    // underneath it.
    for (Resource* resource : resources)
        resource->orphan();
    resources.clear();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, framebuffers);
    for (GLuint texture : colour_textures)
        if (texture != 0)
            forgetTexture(texture);
    glDeleteTextures(2, colour_textures);
    if (depth_buffer != 0)
        glDeleteRenderbuffers(1, &depth_buffer);
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    if (fullscreen)
        SDL_SetWindowFullscreen(window, 0);
    // Comes last: this may be the final reference, and the owner's destructor then quits the video
    // subsystem that the SDL calls above need.
    owner->Release();
}

void Device::makeCurrent() {
    if (SDL_GL_GetCurrentContext() != context)
        SDL_GL_MakeCurrent(window, context);
}

// ---- states ----

uint32_t Device::dirtyGroup(D3DRENDERSTATETYPE state) {
    // Maps a state to the group of GL state that depends on it. SetRenderState ORs the result into
    // dirty, so a state with no group adds nothing. A state newly given an effect in drawing needs
    // a case here, or changing it won't mark anything.
    switch (state) {
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC:
        return Dirty::depth;
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
        return Dirty::blend;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
    case D3DRS_ALPHAREF:
        return Dirty::alpha;
    case D3DRS_CULLMODE:
    case D3DRS_FILLMODE:
    case D3DRS_SHADEMODE:
    case D3DRS_DITHERENABLE:
        return Dirty::raster;
    case D3DRS_FOGENABLE:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_FOGCOLOR:
        return Dirty::fog;
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_AMBIENT:
    case D3DRS_SPECULARENABLE:
        return Dirty::lighting;
    case D3DRS_TEXTUREFACTOR:
        return Dirty::stages;
    default:
        return 0; // kept and read back, but nothing GL draws with
    }
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
    // The state is used directly as an index, so the size of the array is the only limit. Unknown
    // states within it are accepted and stored.
    if (state >= render_states.size())
        return D3DERR_INVALIDCALL;
    uint32_t& current = render_states[state];
    // Setting the same value again leaves the dirty bits alone, so repeated calls cause no GL
    // work.
    if (current == value)
        return D3D_OK;
    current = value;
    dirty |= dirtyGroup(state);
    // The specular switch bears on the material as well as on lighting, and the group alone
    // doesn't cover the material.
    if (state == D3DRS_SPECULARENABLE)
        material_dirty = true;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) {
    if (state >= render_states.size() || value == nullptr)
        return D3DERR_INVALIDCALL;
    *value = render_states[state];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) {
    // All stages have arrays of the same type, so the size of the first stands for the rest.
    if (stage >= max_stages || type >= stage_states[0].size())
        return D3DERR_INVALIDCALL;
    uint32_t& current = stage_states[stage][type];
    if (current != value) {
        current = value;
        dirty |= Dirty::stages;
    }
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* value) {
    if (stage >= max_stages || type >= stage_states[0].size() || value == nullptr)
        return D3DERR_INVALIDCALL;
    *value = stage_states[stage][type];
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* v) {
    // X and Y are checked before they are subtracted, so the unsigned differences can't wrap. In a
    // 640-wide buffer, X 600 with Width 50 is refused because 50 exceeds 640 - 600 = 40. Adding X
    // and Width instead could overflow and let a huge width through. The depth tests are written
    // as negated ranges so that NaN fails them too. MinZ may be greater than MaxZ.
    if (v == nullptr || v->X > width || v->Y > height || v->Width > width - v->X ||
        v->Height > height - v->Y || !(v->MinZ >= 0 && v->MinZ <= 1) || !(v->MaxZ >= 0 && v->MaxZ <= 1))
        return D3DERR_INVALIDCALL;
    viewport = *v;
    dirty |= Dirty::viewport;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* v) {
    if (v == nullptr)
        return D3DERR_INVALIDCALL;
    *v = viewport;
    return D3D_OK;
}

// Only stores the matrix and marks what GL holds as outdated; nothing is loaded here. World and
// view share GL's single modelview matrix, so a change to either invalidates it, while the
// projection is tracked apart.
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    switch (state) {
    case D3DTS_WORLD:
        world = *matrix;
        loaded_modelview = Loaded::nothing;
        return D3D_OK;
    case D3DTS_VIEW:
        view = *matrix;
        loaded_modelview = Loaded::nothing;
        lights_dirty = true; // lights are given in world space
        dirty |= Dirty::lighting;
        return D3D_OK;
    case D3DTS_PROJECTION:
        projection = *matrix;
        loaded_projection = Loaded::nothing;
        return D3D_OK;
    default:
        // Texture stages are numbered in sequence from D3DTS_TEXTURE0, so the difference is the
        // stage's index.
        if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + max_stages) {
            texture_transforms[state - D3DTS_TEXTURE0] = *matrix;
            return D3D_OK;
        }
        return D3DERR_INVALIDCALL;
    }
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    switch (state) {
    case D3DTS_WORLD:
        *matrix = world;
        return D3D_OK;
    case D3DTS_VIEW:
        *matrix = view;
        return D3D_OK;
    case D3DTS_PROJECTION:
        *matrix = projection;
        return D3D_OK;
    default:
        if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + max_stages) {
            *matrix = texture_transforms[state - D3DTS_TEXTURE0];
            return D3D_OK;
        }
        return D3DERR_INVALIDCALL;
    }
}

// Puts the given matrix on the left, so it acts on a vertex before the current one: multiplying a
// scale onto a translation scales first and then moves. GetTransform also rejects unknown states,
// and storing through SetTransform brings the same invalidation as a direct set.
HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    D3DMATRIX current;
    if (matrix == nullptr || GetTransform(state, &current) < 0)
        return D3DERR_INVALIDCALL;
    const D3DMATRIX product = multiply(*matrix, current);
    return SetTransform(state, &product);
}

HRESULT Device::SetTexture(uint32_t stage, IDirect3DBaseTexture8* texture) {
    if (stage >= max_stages)
        return D3DERR_INVALIDCALL;
    if (texture == static_cast<IDirect3DBaseTexture8*>(textures[stage]))
        return D3D_OK; // a batch sets the same texture for each of its draws
    Texture* ours = nullptr;
    if (texture != nullptr) {
        // The cast refuses textures of another implementation, and the device test those of
        // another gl::Device, whose GL names belong to a different context. On refusal the stage
        // keeps the texture it had.
        ours = dynamic_cast<Texture*>(texture);
        if (ours == nullptr || ours->device != this)
            return D3DERR_INVALIDCALL;
    }
    Texture*& slot = textures[stage];
    if (slot == ours)
        return D3D_OK;
    // The stage holds a reference to its texture, which the destructor gives up. A null texture
    // empties the stage.
    platform::holdReference(slot, ours);
    dirty |= Dirty::stages;
    return D3D_OK;
}

HRESULT Device::GetTexture(uint32_t stage, IDirect3DBaseTexture8** texture) {
    if (stage >= max_stages || texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = textures[stage];
    // The caller gets a reference of its own and has to release it. An empty stage succeeds with
    // null.
    if (*texture != nullptr)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetVertexShader(uint32_t format) {
    // The layout is derived from the format, so the two change together here. It is worked out
    // only when the format differs from the last one.
    if (fvf != format) {
        fvf = format;
        fvf_layout = vertexLayout(format);
    }
    return D3D_OK;
}

HRESULT Device::GetVertexShader(uint32_t* format) {
    if (format == nullptr)
        return D3DERR_INVALIDCALL;
    *format = fvf;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* m) {
    if (m == nullptr)
        return D3DERR_INVALIDCALL;
    material = *m;
    material_dirty = true;
    dirty |= Dirty::lighting;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* m) {
    if (m == nullptr)
        return D3DERR_INVALIDCALL;
    *m = material;
    return D3D_OK;
}

HRESULT Device::SetLight(uint32_t index, const D3DLIGHT8* light) {
    // Relies on the light types being consecutive, with point first and directional last.
    if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    // Creates the entry if the index is new. For a known light only the description is replaced,
    // so an enabled light stays enabled.
    lights[index].light = *light;
    lights_dirty = true;
    dirty |= Dirty::lighting;
    return D3D_OK;
}

HRESULT Device::GetLight(uint32_t index, D3DLIGHT8* light) {
    auto found = lights.find(index);
    // Looks the light up without creating it, so an index that was neither set nor enabled is an
    // error.
    if (light == nullptr || found == lights.end())
        return D3DERR_INVALIDCALL;
    *light = found->second.light;
    return D3D_OK;
}

HRESULT Device::LightEnable(uint32_t index, int32_t enable) {
    auto found = lights.find(index);
    // A light that was never set gets a default description when it is switched on or off: white,
    // directional and shining along +z. It starts disabled, so switching it off only creates it.
    if (found == lights.end()) {
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 0};
        light.Direction = {0, 0, 1};
        found = lights.emplace(index, LightSlot{light, false}).first;
    }
    const bool on = enable != 0;
    if (found->second.enabled == on)
        return D3D_OK;
    found->second.enabled = on;
    // enabled_lights holds each enabled index once, in the order they were switched on. The early
    // return above guarantees that the flag really changes, so a light being switched off is in
    // the list and the find can't return the end, which erase must not be given.
    if (on)
        enabled_lights.push_back(index);
    else
        enabled_lights.erase(std::find(enabled_lights.begin(), enabled_lights.end(), index));
    lights_dirty = true;
    dirty |= Dirty::lighting;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(uint32_t index, int32_t* enable) {
    auto found = lights.find(index);
    if (enable == nullptr || found == lights.end())
        return D3DERR_INVALIDCALL;
    *enable = found->second.enabled ? 1 : 0;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(uint32_t number, IDirect3DVertexBuffer8* buffer, uint32_t stride) {
    // There is a single vertex stream, number 0.
    if (number != 0)
        return D3DERR_INVALIDCALL;
    VertexBuffer* ours = nullptr;
    if (buffer != nullptr) {
        ours = dynamic_cast<VertexBuffer*>(buffer);
        if (ours == nullptr || ours->data.device != this)
            return D3DERR_INVALIDCALL;
    }
    // A null buffer clears the stream. The stride is stored as given, without a check against the
    // vertex format.
    platform::holdReference(stream, ours);
    stream_stride = stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* buffer, uint32_t base) {
    IndexBuffer* ours = nullptr;
    if (buffer != nullptr) {
        ours = dynamic_cast<IndexBuffer*>(buffer);
        if (ours == nullptr || ours->data.device != this)
            return D3DERR_INVALIDCALL;
    }
    // The base vertex belongs to the index buffer and is replaced with it, even when the same
    // buffer is set again.
    platform::holdReference(indices, ours);
    base_vertex = base;
    return D3D_OK;
}

// ---- shadowed GL calls ----

void Device::cap(Shadow::Cap which, bool on) {
    // This table and the next are indexed by Shadow::Cap, so both must list their entries in the
    // order of that enumeration. A capability added there needs an entry in each.
    static constexpr GLenum names[Shadow::cap_count] = {
        GL_BLEND,          GL_DEPTH_TEST, GL_ALPHA_TEST, GL_CULL_FACE, GL_FOG,         GL_LIGHTING,
        GL_COLOR_MATERIAL, GL_NORMALIZE,  GL_DITHER,     GL_COLOR_SUM, GL_SCISSOR_TEST};
    static constexpr uint32_t groups[Shadow::cap_count] = {
        Dirty::blend,    Dirty::depth,    Dirty::alpha,  Dirty::raster,   Dirty::fog,     Dirty::lighting,
        Dirty::lighting, Dirty::lighting, Dirty::raster, Dirty::lighting, Dirty::viewport};
    // Only 0 and 1 count as known. Any other cached value matches neither, so the next call
    // reaches GL whatever is asked for.
    int8_t& cached = shadow.caps[which];
    if (cached == (on ? 1 : 0))
        return;
    cached = on ? 1 : 0;
    touched(groups[which]);
    if (on)
        glEnable(names[which]);
    else
        glDisable(names[which]);
}

void Device::activeUnit(int unit) {
    // Skipping the call is right only while the shadow agrees with GL, so code that changes the
    // active unit directly would make later calls here go wrong. The same holds for the other
    // shadowed calls below.
    if (shadow.active_unit != unit) {
        shadow.active_unit = unit;
        glActiveTexture(GL_TEXTURE0 + unit);
    }
}

void Device::clientUnit(int unit) {
    // GL keeps this selector apart from the active unit: it chooses which unit's texture
    // coordinate array the client calls affect.
    if (shadow.client_unit != unit) {
        shadow.client_unit = unit;
        glClientActiveTexture(GL_TEXTURE0 + unit);
    }
}

void Device::bindTexture(int unit, GLuint texture) {
    // If the texture is already bound to the unit, this returns without making the unit active.
    // Code that goes on to change the bound texture must therefore select the unit itself, as
    // bindForUpload does.
    if (shadow.bound[unit] != texture) {
        activeUnit(unit);
        shadow.bound[unit] = texture;
        touched(Dirty::stages);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
}

void Device::bindForUpload(GLuint texture) {
    makeCurrent();
    // Uses whichever unit is active, to save a switch, or unit 0 while the shadow's value is
    // negative. The texture bound there is displaced, which bindTexture records so that drawing
    // can bind it again.
    const int unit = std::max(shadow.active_unit, 0);
    activeUnit(unit);
    bindTexture(unit, texture);
}

void Device::forgetTexture(GLuint texture) {
    // GL may hand out a deleted name again. If the shadow still listed it, bindTexture would take
    // the new texture for bound and skip the call. One texture can be on several units, so all are
    // searched.
    for (auto& bound : shadow.bound)
        if (bound == texture) {
            bound = 0; // glDeleteTextures unbinds it
            touched(Dirty::stages);
        }
}

void Device::bindArrayBuffer(GLuint buffer) {
    if (shadow.array_buffer != buffer) {
        shadow.array_buffer = buffer;
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
    }
}

void Device::bindElementBuffer(GLuint buffer) {
    if (shadow.element_buffer != buffer) {
        shadow.element_buffer = buffer;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    }
}

void Device::bindBufferForUpload(GLenum target, GLuint buffer) {
    makeCurrent();
    // Any target other than GL_ARRAY_BUFFER is treated as the element array.
    if (target == GL_ARRAY_BUFFER)
        bindArrayBuffer(buffer);
    else
        bindElementBuffer(buffer);
}

void Device::forgetBuffer(GLuint buffer) {
    // As with textures, the name can come back. If buffer 7 is deleted and a new buffer is also
    // named 7, a stale shadow would skip the bind and the upload would miss it.
    if (shadow.array_buffer == buffer)
        shadow.array_buffer = 0;
    if (shadow.element_buffer == buffer)
        shadow.element_buffer = 0;
    // glDeleteBuffers takes the buffer out of the arrays that use it.
    auto forget = [buffer](Shadow::Pointer& pointer) {
        if (pointer.buffer == buffer)
            pointer = {};
    };
    forget(shadow.vertex_pointer);
    forget(shadow.normal_pointer);
    forget(shadow.colour_pointer);
    forget(shadow.secondary_pointer);
    for (auto& pointer : shadow.texcoord_pointers)
        forget(pointer);
}

void Device::setViewportBox(const std::array<GLint, 4>& box) {
    if (shadow.viewport != box) {
        shadow.viewport = box;
        touched(Dirty::viewport);
        glViewport(box[0], box[1], box[2], box[3]);
    }
}

void Device::setScissorBox(const std::array<GLint, 4>& box) {
    if (shadow.scissor_box != box) {
        shadow.scissor_box = box;
        touched(Dirty::viewport);
        glScissor(box[0], box[1], box[2], box[3]);
    }
}

void Device::setDepthRange(float near, float far) {
    if (shadow.depth_near != near || shadow.depth_far != far) {
        shadow.depth_near = near;
        shadow.depth_far = far;
        touched(Dirty::viewport);
        glDepthRange(near, far);
    }
}

void Device::setDepthMask(bool on) {
    if (shadow.depth_mask != (on ? 1 : 0)) {
        shadow.depth_mask = on ? 1 : 0;
        touched(Dirty::depth);
        glDepthMask(on ? GL_TRUE : GL_FALSE);
    }
}

void Device::setClearColour(D3DCOLOR colour) {
    // Every 32-bit value is a possible colour, so none can mean "not yet set"; a separate flag
    // does.
    if (!shadow.clear_colour_set || shadow.clear_colour != colour) {
        shadow.clear_colour_set = true;
        shadow.clear_colour = colour;
        // D3DCOLOR is packed as alpha, red, green, blue from the top byte down. 0xFF336699 gives
        // red 0.2, green 0.4, blue 0.6 and alpha 1.
        glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                     (colour & 0xFF) / 255.0f, (colour >> 24) / 255.0f);
    }
}

std::array<GLint, 4> Device::glBox(int32_t x, int32_t y, int32_t w, int32_t h) const {
    // Direct3D measures y from the top, GL from the bottom, so the box's lower edge becomes its
    // origin. In a buffer 480 high, y 10 with height 100 gives 480 - 10 - 100 = 370. The height is
    // the back buffer's, not the window's.
    return {x, static_cast<GLint>(height) - y - h, w, h};
}

void Device::applyViewport(bool pretransformed) {
    const auto box = glBox(static_cast<int32_t>(viewport.X), static_cast<int32_t>(viewport.Y),
                           static_cast<int32_t>(viewport.Width), static_cast<int32_t>(viewport.Height));
    setViewportBox(box);
    // A whole-buffer viewport needs no scissor, and an unscissored clear is the
    // driver's fast one.
    const bool whole =
        viewport.X == 0 && viewport.Y == 0 && viewport.Width == width && viewport.Height == height;
    // glViewport doesn't confine a clear; only the scissor does. A partial viewport therefore
    // needs both set to the same box.
    cap(Shadow::scissor, !whole);
    if (!whole)
        setScissorBox(box);
    // Pre-transformed z is the depth itself.
    if (pretransformed)
        setDepthRange(0, 1);
    else
        setDepthRange(viewport.MinZ, viewport.MaxZ);
}

// ---- scenes ----

HRESULT Device::BeginScene() {
    // Scenes don't nest, and a second BeginScene without an EndScene fails. The flag is all that
    // changes here; no GL call is made.
    if (in_scene)
        return D3DERR_INVALIDCALL;
    in_scene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!in_scene)
        return D3DERR_INVALIDCALL;
    in_scene = false;
    return D3D_OK;
}

HRESULT Device::CreateImageSurface(uint32_t w, uint32_t h, D3DFORMAT format, IDirect3DSurface8** surface) {
    // Only the two 32-bit formats are accepted. The surface is given no device, unlike resources
    // that register with one.
    if (surface == nullptr || w == 0 || h == 0 || w > largest_back_buffer || h > largest_back_buffer ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8))
        return D3DERR_INVALIDCALL;
    *surface = new Surface(w, h, format);
    return D3D_OK;
}

// ---- the rendering system ----

Direct3D::Direct3D() = default;

Direct3D::~Direct3D() {
    // Balances the SDL_InitSubSystem in Direct3DCreate8. SDL counts these calls, so video stays up
    // if another part of the program has started it as well.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

HRESULT Direct3D::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) {
    if (adapter != D3DADAPTER_DEFAULT || mode == nullptr)
        return D3DERR_INVALIDCALL;
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        return D3DERR_NOTAVAILABLE;
    mode->Width = static_cast<uint32_t>(desktop.w);
    mode->Height = static_cast<uint32_t>(desktop.h);
    mode->RefreshRate = static_cast<uint32_t>(desktop.refresh_rate);
    // SDL counts only the bits that carry colour, so an ordinary desktop without alpha reports 24
    // and gets D3DFMT_X8R8G8B8, as does every other depth except 16.
    mode->Format = SDL_BITSPERPIXEL(desktop.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(uint32_t adapter, D3DDEVTYPE type, WindowHandle focus_window, uint32_t,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice8** device) {
    // The output is cleared as soon as it is known to be there, so every later failure leaves the
    // caller with a null device.
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != D3DADAPTER_DEFAULT || parameters == nullptr ||
        (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF))
        return D3DERR_INVALIDCALL;
    // A size beyond the largest back buffer is refused as such, before the
    // window: SDL makes no window that large either.
    if (parameters->BackBufferWidth > largest_back_buffer ||
        parameters->BackBufferHeight > largest_back_buffer)
        return D3DERR_INVALIDCALL;
    // The window named in the parameters takes precedence; the focus window is the fallback.
    WindowHandle handle = parameters->hDeviceWindow != nullptr ? parameters->hDeviceWindow : focus_window;
    SDL_Window* window = sdl::sdlWindow(handle);
    if (window == nullptr)
        return D3DERR_NOTAVAILABLE;
    // Works on a copy, so the caller's parameters stay untouched if anything fails.
    D3DPRESENT_PARAMETERS p = *parameters;
    // A size of 0 means the window's, for each direction on its own: 0 by 480 in a window of 800
    // by 600 becomes 800 by 480. Full screen has to name both.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
        if (p.Windowed == 0)
            return D3DERR_INVALIDCALL;
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if (p.BackBufferWidth == 0)
            p.BackBufferWidth = static_cast<uint32_t>(w);
        if (p.BackBufferHeight == 0)
            p.BackBufferHeight = static_cast<uint32_t>(h);
    }
    // Checked again because a size taken from the window hasn't been through the first test. The
    // only automatic depth format accepted is D3DFMT_D16.
    if (p.BackBufferWidth > largest_back_buffer || p.BackBufferHeight > largest_back_buffer ||
        (p.EnableAutoDepthStencil != 0 && p.AutoDepthStencilFormat != D3DFMT_D16))
        return D3DERR_INVALIDCALL;
    HRESULT result = D3DERR_NOTAVAILABLE;
    *device = Device::create(this, window, p, &result);
    if (*device != nullptr) {
        // Tells the caller the size actually used, which differs from the request where that was
        // 0.
        parameters->BackBufferWidth = p.BackBufferWidth;
        parameters->BackBufferHeight = p.BackBufferHeight;
    }
    return result;
}

} // namespace gl

bool platform::waitForVerticalRetrace(IDirect3DDevice8* any_device, bool wait) {
    // Gives null for a null pointer as well as for a device of another implementation, and both
    // report false.
    auto* device = dynamic_cast<gl::Device*>(any_device);
    if (device == nullptr)
        return false;
    return device->waitForRetrace(wait);
}

IDirect3D8* Direct3DCreate8(uint32_t sdk_version) {
    // The version is tested first, so a mismatch returns before SDL's video is started and leaves
    // nothing to undo. On success the new object's destructor takes over shutting it down.
    if (sdk_version != D3D_SDK_VERSION || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    return new gl::Direct3D();
}
