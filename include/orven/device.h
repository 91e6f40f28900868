// orven/device.h: the graphics device, as the host and game modules see it.
//
// The host owns one device and one sprite, made before any module can be loaded
// and released only after the last one is unloaded, and hands both to a module
// through its HostServices table (orven/orven_module.h). The interface keeps the published
// names, shapes and constant values of the fixed-function device model it
// follows, so a module written to those conventions reads the same here:
// row-vector matrices, D3DCOLOR 0xAARRGGBB, depth 0 (near) to 1 (far), viewport y
// counted from the top, D3DCULL_CCW culling what is counter-clockwise on screen.
//
// Pixel centres lie on whole coordinates, as in that model: pixel (i, j) of the
// back buffer is centred on (i, j), so a pre-transformed quad with corners at
// (x - 0.5, y - 0.5) maps texels to pixels one to one.
//
// Every method returns an HRESULT: 0 (D3D_OK) on success, negative on failure.
// Objects are reference counted: Release() gives up one reference. A texture or
// buffer still held when its device goes stays a valid object whose operations
// fail.
#pragma once

#include <cstdint>

// The window the device presents to: the host's, opaque to a module.
using WindowHandle = struct PlatformWindow*;

using HRESULT = int32_t;
using D3DCOLOR = uint32_t;

inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086C);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086A);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);

enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
};

enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0 };
struct D3DVIEWPORT8 {
    uint32_t X;
    uint32_t Y;
    uint32_t Width;
    uint32_t Height;
    float MinZ;
    float MaxZ;
};

// Row-major, row vectors: a point p is transformed as p * M.
struct D3DMATRIX {
    float m[4][4];
};

struct D3DVECTOR {
    float x, y, z;
};

struct RECT {
    int32_t left, top, right, bottom;
};

enum D3DTRANSFORMSTATETYPE : uint32_t {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_WORLD = 256,
};

enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGSTART = 36, // float bits, as are FOGEND and FOGDENSITY
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_NORMALIZENORMALS = 143,
};

enum D3DZBUFFERTYPE : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
enum D3DFILLMODE : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum D3DCMPFUNC : uint32_t {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum D3DFOGMODE : uint32_t { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DBLEND : uint32_t {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
};

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_ADDRESSU = 13,
    D3DTSS_ADDRESSV = 14,
    D3DTSS_BORDERCOLOR = 15,
    D3DTSS_MAGFILTER = 16,
    D3DTSS_MINFILTER = 17,
    D3DTSS_MIPFILTER = 18,
};
enum D3DTEXTUREFILTERTYPE : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };
enum D3DTEXTUREADDRESS : uint32_t {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
};
enum D3DTEXTUREOP : uint32_t {
    D3DTOP_DISABLE = 1, // ends the cascade of stages
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_DOTPRODUCT3 = 24,
};
// Texture stage arguments, optionally combined with a modifier.
inline constexpr uint32_t D3DTA_SELECTMASK = 0x0F;
inline constexpr uint32_t D3DTA_DIFFUSE = 0x00;
inline constexpr uint32_t D3DTA_CURRENT = 0x01;
inline constexpr uint32_t D3DTA_TEXTURE = 0x02;
inline constexpr uint32_t D3DTA_TFACTOR = 0x03;
inline constexpr uint32_t D3DTA_SPECULAR = 0x04;
inline constexpr uint32_t D3DTA_COMPLEMENT = 0x10;
inline constexpr uint32_t D3DTA_ALPHAREPLICATE = 0x20;

// Flexible vertex formats: the fields a vertex holds, in this order: position
// (XYZ, or XYZRHW for vertices already in back-buffer pixels with their depth
// and 1/w), normal, diffuse colour, specular colour, then 0 to 2 pairs of float
// texture coordinates. Colours are D3DCOLOR.
inline constexpr uint32_t D3DFVF_XYZ = 0x002;
inline constexpr uint32_t D3DFVF_XYZRHW = 0x004;
inline constexpr uint32_t D3DFVF_POSITION_MASK = 0x00E;
inline constexpr uint32_t D3DFVF_NORMAL = 0x010;
inline constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
inline constexpr uint32_t D3DFVF_SPECULAR = 0x080;
inline constexpr uint32_t D3DFVF_TEXCOUNT_MASK = 0xF00;
inline constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
inline constexpr uint32_t D3DFVF_TEX0 = 0x000;
inline constexpr uint32_t D3DFVF_TEX1 = 0x100;
inline constexpr uint32_t D3DFVF_TEX2 = 0x200;

enum D3DPRIMITIVETYPE : uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };

inline constexpr uint32_t D3DUSAGE_WRITEONLY = 0x008;
inline constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;

inline constexpr uint32_t D3DLOCK_READONLY = 0x0010;
inline constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
inline constexpr uint32_t D3DLOCK_DISCARD = 0x2000;

enum D3DRESOURCETYPE : uint32_t {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

struct D3DCOLORVALUE {
    float r, g, b, a;
};

struct D3DMATERIAL8 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};

enum D3DLIGHTTYPE : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

// Position and direction are in world space; Direction is where the light goes.
struct D3DLIGHT8 {
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    float Range;
    float Falloff;
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    float Theta; // spot: full angle of the inner cone, radians
    float Phi;   // spot: full angle of the outer cone, radians
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    uint32_t Size;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t Width;
    uint32_t Height;
};

// Locked image memory: rows of 32-bit pixels, `Pitch` bytes apart, top row first.
struct D3DLOCKED_RECT {
    int32_t Pitch;
    void* pBits;
};

inline constexpr uint32_t D3DCLEAR_TARGET = 0x1;
inline constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
inline constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

class IDirect3DSurface8;
class IDirect3DBaseTexture8;
class IDirect3DTexture8;
class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;
class IDirect3DDevice8;

class IDirect3DUnknown8 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IDirect3DUnknown8() = default;
};

// An image in memory, 32 bits a pixel (D3DFMT_A8R8G8B8 or D3DFMT_X8R8G8B8).
class IDirect3DSurface8 : public IDirect3DUnknown8 {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // `rect` null locks the whole surface.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

class IDirect3DBaseTexture8 : public IDirect3DUnknown8 {};

// A texture of one or more levels (level 0 the largest), 32 bits a texel. What
// is written between LockRect and UnlockRect of a level reaches the device at
// UnlockRect.
class IDirect3DTexture8 : public IDirect3DBaseTexture8 {
public:
    virtual uint32_t GetLevelCount() = 0;
    virtual HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect(uint32_t level) = 0;
};

// Vertices in one flexible vertex format. Lock with size 0 locks from `offset`
// to the end; the data reaches the device at Unlock.
class IDirect3DVertexBuffer8 : public IDirect3DUnknown8 {
public:
    virtual HRESULT Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

// 16-bit (D3DFMT_INDEX16) or 32-bit (D3DFMT_INDEX32) vertex indices.
class IDirect3DIndexBuffer8 : public IDirect3DUnknown8 {
public:
    virtual HRESULT Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

// The rendering device of the application window. The host sets the per-frame
// states, viewports, transforms and clears, and presents; a module draws.
//
// Render states and texture stage states hold until changed. Drawing uses the
// vertex format of SetVertexShader: XYZ vertices go through world, view and
// projection (and lighting when D3DRS_LIGHTING is on and the format has
// normals); XYZRHW vertices are already in back-buffer pixels with z as depth,
// are neither lit nor fogged, and are clipped to the viewport.
class IDirect3DDevice8 : public IDirect3DUnknown8 {
public:
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) = 0;
    virtual HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT8* viewport) = 0;
    // Without rectangles (count 0, rects null) clears the whole current viewport.
    virtual HRESULT Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR colour, float z,
                          uint32_t stencil) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // Shows the back buffer in the window and keeps it as the front buffer.
    virtual HRESULT Present(const RECT* source, const RECT* dest, WindowHandle override_window,
                            const void* dirty_region) = 0;
    virtual HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture8* texture) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT CreateImageSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                       IDirect3DSurface8** surface) = 0;
    // Copies the last presented frame into `surface`; fails unless the surface
    // has the back buffer's size.
    virtual HRESULT GetFrontBuffer(IDirect3DSurface8* surface) = 0;

    // What a module draws with.
    virtual HRESULT GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* value) = 0;
    virtual HRESULT GetTexture(uint32_t stage, IDirect3DBaseTexture8** texture) = 0; // adds a reference
    // Sets M * (current transform), as the transform functions compose.
    virtual HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    // The flexible vertex format (D3DFVF_ flags) of the vertices drawn next.
    virtual HRESULT SetVertexShader(uint32_t fvf) = 0;
    virtual HRESULT GetVertexShader(uint32_t* fvf) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL8* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL8* material) = 0;
    virtual HRESULT SetLight(uint32_t index, const D3DLIGHT8* light) = 0;
    virtual HRESULT GetLight(uint32_t index, D3DLIGHT8* light) = 0;
    // Enabling an index that was never set enables a white directional light
    // shining along +z. At most eight lights are lit at once.
    virtual HRESULT LightEnable(uint32_t index, int32_t enable) = 0;
    virtual HRESULT GetLightEnable(uint32_t index, int32_t* enable) = 0;

    // Textures: D3DFMT_A8R8G8B8 or D3DFMT_X8R8G8B8; `levels` 0 makes the whole
    // chain down to 1 by 1.
    virtual HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                  D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture) = 0;
    virtual HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer8** buffer) = 0;
    virtual HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer8** buffer) = 0;
    // Stream 0 is the one stream. The device holds a reference to what is set.
    virtual HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer8* buffer, uint32_t stride) = 0;
    // `base_vertex` is added to every index drawn from the buffer.
    virtual HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, uint32_t base_vertex) = 0;

    // Vertices from the stream source.
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t start_vertex, uint32_t primitive_count) = 0;
    // Indices from SetIndices, vertices from the stream source; the indices lie in
    // [min_index, min_index + vertex_count).
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, uint32_t min_index, uint32_t vertex_count,
                                         uint32_t start_index, uint32_t primitive_count) = 0;
    // Vertices from the caller's memory; the stream source and the indices are
    // unset afterwards.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitive_count, const void* vertices,
                                    uint32_t stride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t min_index, uint32_t vertex_count,
                                           uint32_t primitive_count, const void* indices,
                                           D3DFORMAT index_format, const void* vertices, uint32_t stride) = 0;
};

struct D3DXVECTOR2 {
    float x, y;
};

// Draws textured rectangles in screen pixels with alpha blending. Begin saves
// the device states it changes and End restores them; a Draw outside Begin and
// End brackets itself.
class ID3DXSprite : public IDirect3DUnknown8 {
public:
    virtual HRESULT Begin() = 0;
    virtual HRESULT End() = 0;
    // The `source` part of the texture (all of it when null), scaled, rotated by
    // `rotation` radians about `centre` (in scaled pixels), then moved by
    // `translation`; texels are multiplied by `colour`. Null vectors mean no
    // scaling, the origin, no translation.
    virtual HRESULT Draw(IDirect3DTexture8* texture, const RECT* source, const D3DXVECTOR2* scaling,
                         const D3DXVECTOR2* centre, float rotation, const D3DXVECTOR2* translation,
                         D3DCOLOR colour) = 0;
    // The `source` rectangle, its top-left corner at the origin, transformed by
    // `transform` into screen pixels.
    virtual HRESULT DrawTransform(IDirect3DTexture8* texture, const RECT* source, const D3DMATRIX* transform,
                                  D3DCOLOR colour) = 0;
};

// The host exports the three functions below to modules. File names are opened
// as given, relative to the current directory (not behind `resdirectory`).

// A new sprite of `device` (the host's), in *sprite; its owner releases it.
// D3DERR_INVALIDCALL for a null `sprite` or a device not the host's.
HRESULT D3DXCreateSprite(IDirect3DDevice8* device, ID3DXSprite** sprite);

// Loads a PNG, BMP or TGA file into a new one-level D3DFMT_A8R8G8B8 texture of
// the image's size, in *texture (null on failure); its owner releases it.
// E_FAIL when the file cannot be read as an image.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8* device, const char* file, IDirect3DTexture8** texture);

enum D3DXIMAGE_FILEFORMAT : uint32_t { D3DXIFF_BMP = 0 };
// Writes the whole surface (or `source` of it) to a file; D3DXIFF_BMP is the one
// format, written as a 24-bit bottom-up BMP. Negative when the file cannot be
// written.
HRESULT D3DXSaveSurfaceToFileA(const char* file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface8* surface,
                               const void* palette, const RECT* source);
