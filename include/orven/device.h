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

#include <stdint.h>

#include "orven/interface.h"

// The window the device presents to: the host's, opaque to a module.
typedef struct PlatformWindow* WindowHandle;

typedef int32_t HRESULT;
typedef uint32_t D3DCOLOR;

// clang-format off
ORVEN_CONSTANT(HRESULT, D3D_OK, 0);
ORVEN_CONSTANT(HRESULT, D3DERR_INVALIDCALL, 0x8876086C);
ORVEN_CONSTANT(HRESULT, D3DERR_NOTAVAILABLE, 0x8876086A);
ORVEN_CONSTANT(HRESULT, E_FAIL, 0x80004005);

ORVEN_ENUM(D3DFORMAT) {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
};

ORVEN_ENUM(D3DMULTISAMPLE_TYPE) { D3DMULTISAMPLE_NONE = 0 };
typedef struct D3DVIEWPORT8 {
    uint32_t X;
    uint32_t Y;
    uint32_t Width;
    uint32_t Height;
    float MinZ;
    float MaxZ;
} D3DVIEWPORT8;

// Row-major, row vectors: a point p is transformed as p * M.
typedef struct D3DMATRIX {
    float m[4][4];
} D3DMATRIX;

typedef struct D3DVECTOR {
    float x, y, z;
} D3DVECTOR;

typedef struct RECT {
    int32_t left, top, right, bottom;
} RECT;

ORVEN_ENUM(D3DTRANSFORMSTATETYPE) {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_WORLD = 256,
};

ORVEN_ENUM(D3DRENDERSTATETYPE) {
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

ORVEN_ENUM(D3DZBUFFERTYPE) { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
ORVEN_ENUM(D3DFILLMODE) { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
ORVEN_ENUM(D3DSHADEMODE) { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
ORVEN_ENUM(D3DCMPFUNC) {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
ORVEN_ENUM(D3DFOGMODE) { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
ORVEN_ENUM(D3DCULL) { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
ORVEN_ENUM(D3DBLEND) {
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

ORVEN_ENUM(D3DTEXTURESTAGESTATETYPE) {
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
ORVEN_ENUM(D3DTEXTUREFILTERTYPE) { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };
ORVEN_ENUM(D3DTEXTUREADDRESS) {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
};
ORVEN_ENUM(D3DTEXTUREOP) {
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
ORVEN_CONSTANT(uint32_t, D3DTA_SELECTMASK, 0x0F);
ORVEN_CONSTANT(uint32_t, D3DTA_DIFFUSE, 0x00);
ORVEN_CONSTANT(uint32_t, D3DTA_CURRENT, 0x01);
ORVEN_CONSTANT(uint32_t, D3DTA_TEXTURE, 0x02);
ORVEN_CONSTANT(uint32_t, D3DTA_TFACTOR, 0x03);
ORVEN_CONSTANT(uint32_t, D3DTA_SPECULAR, 0x04);
ORVEN_CONSTANT(uint32_t, D3DTA_COMPLEMENT, 0x10);
ORVEN_CONSTANT(uint32_t, D3DTA_ALPHAREPLICATE, 0x20);

// Flexible vertex formats: the fields a vertex holds, in this order: position
// (XYZ, or XYZRHW for vertices already in back-buffer pixels with their depth
// and 1/w), normal, diffuse colour, specular colour, then 0 to 2 pairs of float
// texture coordinates. Colours are D3DCOLOR.
ORVEN_CONSTANT(uint32_t, D3DFVF_XYZ, 0x002);
ORVEN_CONSTANT(uint32_t, D3DFVF_XYZRHW, 0x004);
ORVEN_CONSTANT(uint32_t, D3DFVF_POSITION_MASK, 0x00E);
ORVEN_CONSTANT(uint32_t, D3DFVF_NORMAL, 0x010);
ORVEN_CONSTANT(uint32_t, D3DFVF_DIFFUSE, 0x040);
ORVEN_CONSTANT(uint32_t, D3DFVF_SPECULAR, 0x080);
ORVEN_CONSTANT(uint32_t, D3DFVF_TEXCOUNT_MASK, 0xF00);
ORVEN_CONSTANT(uint32_t, D3DFVF_TEXCOUNT_SHIFT, 8);
ORVEN_CONSTANT(uint32_t, D3DFVF_TEX0, 0x000);
ORVEN_CONSTANT(uint32_t, D3DFVF_TEX1, 0x100);
ORVEN_CONSTANT(uint32_t, D3DFVF_TEX2, 0x200);

ORVEN_ENUM(D3DPRIMITIVETYPE) {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

ORVEN_ENUM(D3DPOOL) { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };

ORVEN_CONSTANT(uint32_t, D3DUSAGE_WRITEONLY, 0x008);
ORVEN_CONSTANT(uint32_t, D3DUSAGE_DYNAMIC, 0x200);

ORVEN_CONSTANT(uint32_t, D3DLOCK_READONLY, 0x0010);
ORVEN_CONSTANT(uint32_t, D3DLOCK_NOOVERWRITE, 0x1000);
ORVEN_CONSTANT(uint32_t, D3DLOCK_DISCARD, 0x2000);

ORVEN_ENUM(D3DRESOURCETYPE) {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

typedef struct D3DCOLORVALUE {
    float r, g, b, a;
} D3DCOLORVALUE;

typedef struct D3DMATERIAL8 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
} D3DMATERIAL8;

ORVEN_ENUM(D3DLIGHTTYPE) { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

// Position and direction are in world space; Direction is where the light goes.
typedef struct D3DLIGHT8 {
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
} D3DLIGHT8;

typedef struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    uint32_t Size;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t Width;
    uint32_t Height;
} D3DSURFACE_DESC;

// Locked image memory: rows of 32-bit pixels, `Pitch` bytes apart, top row first.
typedef struct D3DLOCKED_RECT {
    int32_t Pitch;
    void* pBits;
} D3DLOCKED_RECT;

ORVEN_CONSTANT(uint32_t, D3DCLEAR_TARGET, 0x1);
ORVEN_CONSTANT(uint32_t, D3DCLEAR_ZBUFFER, 0x2);
ORVEN_CONSTANT(uint32_t, D3DCLEAR_STENCIL, 0x4);
// clang-format on

// Every interface, by its name in both languages. Each derives from
// IDirect3DUnknown8; a C program passes a texture as an IDirect3DBaseTexture8*
// with a cast (the object's address is the same).
typedef struct IDirect3DUnknown8 IDirect3DUnknown8;
typedef struct IDirect3DSurface8 IDirect3DSurface8;
typedef struct IDirect3DBaseTexture8 IDirect3DBaseTexture8;
typedef struct IDirect3DTexture8 IDirect3DTexture8;
typedef struct IDirect3DVertexBuffer8 IDirect3DVertexBuffer8;
typedef struct IDirect3DIndexBuffer8 IDirect3DIndexBuffer8;
typedef struct IDirect3DDevice8 IDirect3DDevice8;
typedef struct ID3DXSprite ID3DXSprite;

// A reference-counted object: Release() gives up one reference.
#ifdef __cplusplus
struct IDirect3DUnknown8 {
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IDirect3DUnknown8() = default;
};
#else
typedef struct IDirect3DUnknown8Vtbl IDirect3DUnknown8Vtbl;
struct IDirect3DUnknown8 {
    const IDirect3DUnknown8Vtbl* lpVtbl;
};
struct IDirect3DUnknown8Vtbl {
    ORVEN_INHERITED(IDirect3DUnknown8)
};
#endif

// clang-format off
// An image in memory, 32 bits a pixel (D3DFMT_A8R8G8B8 or D3DFMT_X8R8G8B8).
ORVEN_INTERFACE(IDirect3DSurface8, IDirect3DUnknown8) {
    ORVEN_INHERITED(IDirect3DSurface8)
    ORVEN_METHOD(HRESULT, GetDesc)(ORVEN_SELF(IDirect3DSurface8) D3DSURFACE_DESC* desc) ORVEN_PURE;
    // `rect` null locks the whole surface.
    ORVEN_METHOD(HRESULT, LockRect)(ORVEN_SELF(IDirect3DSurface8) D3DLOCKED_RECT* locked, const RECT* rect,
        uint32_t flags) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, UnlockRect)(ORVEN_SELF_ONLY(IDirect3DSurface8)) ORVEN_PURE;
};

// What SetTexture takes: a texture (cast, in C).
ORVEN_INTERFACE(IDirect3DBaseTexture8, IDirect3DUnknown8) {
    ORVEN_INHERITED(IDirect3DBaseTexture8)
};

// A texture of one or more levels (level 0 the largest), 32 bits a texel. What
// is written between LockRect and UnlockRect of a level reaches the device at
// UnlockRect.
ORVEN_INTERFACE(IDirect3DTexture8, IDirect3DBaseTexture8) {
    ORVEN_INHERITED(IDirect3DTexture8)
    ORVEN_METHOD(uint32_t, GetLevelCount)(ORVEN_SELF_ONLY(IDirect3DTexture8)) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, GetLevelDesc)(ORVEN_SELF(IDirect3DTexture8) uint32_t level,
        D3DSURFACE_DESC* desc) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, LockRect)(ORVEN_SELF(IDirect3DTexture8) uint32_t level, D3DLOCKED_RECT* locked,
        const RECT* rect, uint32_t flags) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, UnlockRect)(ORVEN_SELF(IDirect3DTexture8) uint32_t level) ORVEN_PURE;
};

// Vertices in one flexible vertex format. Lock with size 0 locks from `offset`
// to the end; the data reaches the device at Unlock.
ORVEN_INTERFACE(IDirect3DVertexBuffer8, IDirect3DUnknown8) {
    ORVEN_INHERITED(IDirect3DVertexBuffer8)
    ORVEN_METHOD(HRESULT, Lock)(ORVEN_SELF(IDirect3DVertexBuffer8) uint32_t offset, uint32_t size,
        uint8_t** data, uint32_t flags) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, Unlock)(ORVEN_SELF_ONLY(IDirect3DVertexBuffer8)) ORVEN_PURE;
};

// 16-bit (D3DFMT_INDEX16) or 32-bit (D3DFMT_INDEX32) vertex indices.
ORVEN_INTERFACE(IDirect3DIndexBuffer8, IDirect3DUnknown8) {
    ORVEN_INHERITED(IDirect3DIndexBuffer8)
    ORVEN_METHOD(HRESULT, Lock)(ORVEN_SELF(IDirect3DIndexBuffer8) uint32_t offset, uint32_t size,
        uint8_t** data, uint32_t flags) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, Unlock)(ORVEN_SELF_ONLY(IDirect3DIndexBuffer8)) ORVEN_PURE;
};

// The rendering device of the application window. The host sets the per-frame
// states, viewports, transforms and clears, and presents; a module draws.
//
// Render states and texture stage states hold until changed. Drawing uses the
// vertex format of SetVertexShader: XYZ vertices go through world, view and
// projection (and lighting when D3DRS_LIGHTING is on and the format has
// normals); XYZRHW vertices are already in back-buffer pixels with z as depth,
// are neither lit nor fogged, and are clipped to the viewport.
ORVEN_INTERFACE(IDirect3DDevice8, IDirect3DUnknown8) {
    ORVEN_INHERITED(IDirect3DDevice8)
    ORVEN_METHOD(HRESULT, SetRenderState)(ORVEN_SELF(IDirect3DDevice8) D3DRENDERSTATETYPE state,
        uint32_t value) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, GetRenderState)(ORVEN_SELF(IDirect3DDevice8) D3DRENDERSTATETYPE state,
        uint32_t* value) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, SetTextureStageState)(ORVEN_SELF(IDirect3DDevice8) uint32_t stage,
        D3DTEXTURESTAGESTATETYPE type, uint32_t value) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, SetViewport)(ORVEN_SELF(IDirect3DDevice8) const D3DVIEWPORT8* viewport) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, GetViewport)(ORVEN_SELF(IDirect3DDevice8) D3DVIEWPORT8* viewport) ORVEN_PURE;
    // Without rectangles (count 0, rects null) clears the whole current viewport.
    ORVEN_METHOD(HRESULT, Clear)(ORVEN_SELF(IDirect3DDevice8) uint32_t count, const RECT* rects,
        uint32_t flags, D3DCOLOR colour, float z, uint32_t stencil) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, BeginScene)(ORVEN_SELF_ONLY(IDirect3DDevice8)) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, EndScene)(ORVEN_SELF_ONLY(IDirect3DDevice8)) ORVEN_PURE;
    // Shows the back buffer in the window and keeps it as the front buffer.
    ORVEN_METHOD(HRESULT, Present)(ORVEN_SELF(IDirect3DDevice8) const RECT* source, const RECT* dest,
        WindowHandle override_window, const void* dirty_region) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, SetTexture)(ORVEN_SELF(IDirect3DDevice8) uint32_t stage,
        IDirect3DBaseTexture8* texture) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, SetTransform)(ORVEN_SELF(IDirect3DDevice8) D3DTRANSFORMSTATETYPE state,
        const D3DMATRIX* matrix) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, GetTransform)(ORVEN_SELF(IDirect3DDevice8) D3DTRANSFORMSTATETYPE state,
        D3DMATRIX* matrix) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, CreateImageSurface)(ORVEN_SELF(IDirect3DDevice8) uint32_t width, uint32_t height,
        D3DFORMAT format, IDirect3DSurface8** surface) ORVEN_PURE;
    // Copies the last presented frame into `surface`; fails unless the surface
    // has the back buffer's size.
    ORVEN_METHOD(HRESULT, GetFrontBuffer)(ORVEN_SELF(IDirect3DDevice8) IDirect3DSurface8* surface) ORVEN_PURE;

    // What a module draws with.
    ORVEN_METHOD(HRESULT, GetTextureStageState)(ORVEN_SELF(IDirect3DDevice8) uint32_t stage,
        D3DTEXTURESTAGESTATETYPE type, uint32_t* value) ORVEN_PURE;
    // Adds a reference to the texture it gives.
    ORVEN_METHOD(HRESULT, GetTexture)(ORVEN_SELF(IDirect3DDevice8) uint32_t stage,
        IDirect3DBaseTexture8** texture) ORVEN_PURE;
    // Sets M * (current transform), as the transform functions compose.
    ORVEN_METHOD(HRESULT, MultiplyTransform)(ORVEN_SELF(IDirect3DDevice8) D3DTRANSFORMSTATETYPE state,
        const D3DMATRIX* matrix) ORVEN_PURE;
    // The flexible vertex format (D3DFVF_ flags) of the vertices drawn next.
    ORVEN_METHOD(HRESULT, SetVertexShader)(ORVEN_SELF(IDirect3DDevice8) uint32_t fvf) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, GetVertexShader)(ORVEN_SELF(IDirect3DDevice8) uint32_t* fvf) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, SetMaterial)(ORVEN_SELF(IDirect3DDevice8) const D3DMATERIAL8* material) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, GetMaterial)(ORVEN_SELF(IDirect3DDevice8) D3DMATERIAL8* material) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, SetLight)(ORVEN_SELF(IDirect3DDevice8) uint32_t index,
        const D3DLIGHT8* light) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, GetLight)(ORVEN_SELF(IDirect3DDevice8) uint32_t index, D3DLIGHT8* light) ORVEN_PURE;
    // Enabling an index that was never set enables a white directional light
    // shining along +z. At most eight lights are lit at once.
    ORVEN_METHOD(HRESULT, LightEnable)(ORVEN_SELF(IDirect3DDevice8) uint32_t index,
        int32_t enable) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, GetLightEnable)(ORVEN_SELF(IDirect3DDevice8) uint32_t index,
        int32_t* enable) ORVEN_PURE;

    // Textures: D3DFMT_A8R8G8B8 or D3DFMT_X8R8G8B8; `levels` 0 makes the whole
    // chain down to 1 by 1.
    ORVEN_METHOD(HRESULT, CreateTexture)(ORVEN_SELF(IDirect3DDevice8) uint32_t width, uint32_t height,
        uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DTexture8** texture) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, CreateVertexBuffer)(ORVEN_SELF(IDirect3DDevice8) uint32_t length, uint32_t usage,
        uint32_t fvf, D3DPOOL pool, IDirect3DVertexBuffer8** buffer) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, CreateIndexBuffer)(ORVEN_SELF(IDirect3DDevice8) uint32_t length, uint32_t usage,
        D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer8** buffer) ORVEN_PURE;
    // Stream 0 is the one stream. The device holds a reference to what is set.
    ORVEN_METHOD(HRESULT, SetStreamSource)(ORVEN_SELF(IDirect3DDevice8) uint32_t stream,
        IDirect3DVertexBuffer8* buffer, uint32_t stride) ORVEN_PURE;
    // `base_vertex` is added to every index drawn from the buffer.
    ORVEN_METHOD(HRESULT, SetIndices)(ORVEN_SELF(IDirect3DDevice8) IDirect3DIndexBuffer8* buffer,
        uint32_t base_vertex) ORVEN_PURE;

    // Vertices from the stream source.
    ORVEN_METHOD(HRESULT, DrawPrimitive)(ORVEN_SELF(IDirect3DDevice8) D3DPRIMITIVETYPE type,
        uint32_t start_vertex, uint32_t primitive_count) ORVEN_PURE;
    // Indices from SetIndices, vertices from the stream source; the indices lie in
    // [min_index, min_index + vertex_count).
    ORVEN_METHOD(HRESULT, DrawIndexedPrimitive)(ORVEN_SELF(IDirect3DDevice8) D3DPRIMITIVETYPE type,
        uint32_t min_index, uint32_t vertex_count, uint32_t start_index, uint32_t primitive_count) ORVEN_PURE;
    // Vertices from the caller's memory; the stream source and the indices are
    // unset afterwards.
    ORVEN_METHOD(HRESULT, DrawPrimitiveUP)(ORVEN_SELF(IDirect3DDevice8) D3DPRIMITIVETYPE type,
        uint32_t primitive_count, const void* vertices, uint32_t stride) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, DrawIndexedPrimitiveUP)(ORVEN_SELF(IDirect3DDevice8) D3DPRIMITIVETYPE type,
        uint32_t min_index, uint32_t vertex_count, uint32_t primitive_count, const void* indices,
        D3DFORMAT index_format, const void* vertices, uint32_t stride) ORVEN_PURE;
};

typedef struct D3DXVECTOR2 {
    float x, y;
} D3DXVECTOR2;

// Draws textured rectangles in screen pixels with alpha blending. Begin saves
// the device states it changes and End restores them; a Draw outside Begin and
// End brackets itself.
ORVEN_INTERFACE(ID3DXSprite, IDirect3DUnknown8) {
    ORVEN_INHERITED(ID3DXSprite)
    ORVEN_METHOD(HRESULT, Begin)(ORVEN_SELF_ONLY(ID3DXSprite)) ORVEN_PURE;
    ORVEN_METHOD(HRESULT, End)(ORVEN_SELF_ONLY(ID3DXSprite)) ORVEN_PURE;
    // The `source` part of the texture (all of it when null), scaled, rotated by
    // `rotation` radians about `centre` (in scaled pixels), then moved by
    // `translation`; texels are multiplied by `colour`. Null vectors mean no
    // scaling, the origin, no translation.
    ORVEN_METHOD(HRESULT, Draw)(ORVEN_SELF(ID3DXSprite) IDirect3DTexture8* texture, const RECT* source,
        const D3DXVECTOR2* scaling, const D3DXVECTOR2* centre, float rotation, const D3DXVECTOR2* translation,
        D3DCOLOR colour) ORVEN_PURE;
    // The `source` rectangle, its top-left corner at the origin, transformed by
    // `transform` into screen pixels.
    ORVEN_METHOD(HRESULT, DrawTransform)(ORVEN_SELF(ID3DXSprite) IDirect3DTexture8* texture,
        const RECT* source, const D3DMATRIX* transform, D3DCOLOR colour) ORVEN_PURE;
};
// clang-format on

// The methods by name, `Interface_Method(object, arguments...)`, in C and C++ alike.
#define IDirect3DUnknown8_AddRef(p) ORVEN_CALL0(p, AddRef)
#define IDirect3DUnknown8_Release(p) ORVEN_CALL0(p, Release)
#define IDirect3DSurface8_AddRef(p) ORVEN_CALL0(p, AddRef)
#define IDirect3DSurface8_Release(p) ORVEN_CALL0(p, Release)
#define IDirect3DSurface8_GetDesc(p, ...) ORVEN_CALL(p, GetDesc, __VA_ARGS__)
#define IDirect3DSurface8_LockRect(p, ...) ORVEN_CALL(p, LockRect, __VA_ARGS__)
#define IDirect3DSurface8_UnlockRect(p) ORVEN_CALL0(p, UnlockRect)
#define IDirect3DBaseTexture8_AddRef(p) ORVEN_CALL0(p, AddRef)
#define IDirect3DBaseTexture8_Release(p) ORVEN_CALL0(p, Release)
#define IDirect3DTexture8_AddRef(p) ORVEN_CALL0(p, AddRef)
#define IDirect3DTexture8_Release(p) ORVEN_CALL0(p, Release)
#define IDirect3DTexture8_GetLevelCount(p) ORVEN_CALL0(p, GetLevelCount)
#define IDirect3DTexture8_GetLevelDesc(p, ...) ORVEN_CALL(p, GetLevelDesc, __VA_ARGS__)
#define IDirect3DTexture8_LockRect(p, ...) ORVEN_CALL(p, LockRect, __VA_ARGS__)
#define IDirect3DTexture8_UnlockRect(p, ...) ORVEN_CALL(p, UnlockRect, __VA_ARGS__)
#define IDirect3DVertexBuffer8_AddRef(p) ORVEN_CALL0(p, AddRef)
#define IDirect3DVertexBuffer8_Release(p) ORVEN_CALL0(p, Release)
#define IDirect3DVertexBuffer8_Lock(p, ...) ORVEN_CALL(p, Lock, __VA_ARGS__)
#define IDirect3DVertexBuffer8_Unlock(p) ORVEN_CALL0(p, Unlock)
#define IDirect3DIndexBuffer8_AddRef(p) ORVEN_CALL0(p, AddRef)
#define IDirect3DIndexBuffer8_Release(p) ORVEN_CALL0(p, Release)
#define IDirect3DIndexBuffer8_Lock(p, ...) ORVEN_CALL(p, Lock, __VA_ARGS__)
#define IDirect3DIndexBuffer8_Unlock(p) ORVEN_CALL0(p, Unlock)
#define IDirect3DDevice8_AddRef(p) ORVEN_CALL0(p, AddRef)
#define IDirect3DDevice8_Release(p) ORVEN_CALL0(p, Release)
#define IDirect3DDevice8_SetRenderState(p, ...) ORVEN_CALL(p, SetRenderState, __VA_ARGS__)
#define IDirect3DDevice8_GetRenderState(p, ...) ORVEN_CALL(p, GetRenderState, __VA_ARGS__)
#define IDirect3DDevice8_SetTextureStageState(p, ...) ORVEN_CALL(p, SetTextureStageState, __VA_ARGS__)
#define IDirect3DDevice8_SetViewport(p, ...) ORVEN_CALL(p, SetViewport, __VA_ARGS__)
#define IDirect3DDevice8_GetViewport(p, ...) ORVEN_CALL(p, GetViewport, __VA_ARGS__)
#define IDirect3DDevice8_Clear(p, ...) ORVEN_CALL(p, Clear, __VA_ARGS__)
#define IDirect3DDevice8_BeginScene(p) ORVEN_CALL0(p, BeginScene)
#define IDirect3DDevice8_EndScene(p) ORVEN_CALL0(p, EndScene)
#define IDirect3DDevice8_Present(p, ...) ORVEN_CALL(p, Present, __VA_ARGS__)
#define IDirect3DDevice8_SetTexture(p, ...) ORVEN_CALL(p, SetTexture, __VA_ARGS__)
#define IDirect3DDevice8_SetTransform(p, ...) ORVEN_CALL(p, SetTransform, __VA_ARGS__)
#define IDirect3DDevice8_GetTransform(p, ...) ORVEN_CALL(p, GetTransform, __VA_ARGS__)
#define IDirect3DDevice8_CreateImageSurface(p, ...) ORVEN_CALL(p, CreateImageSurface, __VA_ARGS__)
#define IDirect3DDevice8_GetFrontBuffer(p, ...) ORVEN_CALL(p, GetFrontBuffer, __VA_ARGS__)
#define IDirect3DDevice8_GetTextureStageState(p, ...) ORVEN_CALL(p, GetTextureStageState, __VA_ARGS__)
#define IDirect3DDevice8_GetTexture(p, ...) ORVEN_CALL(p, GetTexture, __VA_ARGS__)
#define IDirect3DDevice8_MultiplyTransform(p, ...) ORVEN_CALL(p, MultiplyTransform, __VA_ARGS__)
#define IDirect3DDevice8_SetVertexShader(p, ...) ORVEN_CALL(p, SetVertexShader, __VA_ARGS__)
#define IDirect3DDevice8_GetVertexShader(p, ...) ORVEN_CALL(p, GetVertexShader, __VA_ARGS__)
#define IDirect3DDevice8_SetMaterial(p, ...) ORVEN_CALL(p, SetMaterial, __VA_ARGS__)
#define IDirect3DDevice8_GetMaterial(p, ...) ORVEN_CALL(p, GetMaterial, __VA_ARGS__)
#define IDirect3DDevice8_SetLight(p, ...) ORVEN_CALL(p, SetLight, __VA_ARGS__)
#define IDirect3DDevice8_GetLight(p, ...) ORVEN_CALL(p, GetLight, __VA_ARGS__)
#define IDirect3DDevice8_LightEnable(p, ...) ORVEN_CALL(p, LightEnable, __VA_ARGS__)
#define IDirect3DDevice8_GetLightEnable(p, ...) ORVEN_CALL(p, GetLightEnable, __VA_ARGS__)
#define IDirect3DDevice8_CreateTexture(p, ...) ORVEN_CALL(p, CreateTexture, __VA_ARGS__)
#define IDirect3DDevice8_CreateVertexBuffer(p, ...) ORVEN_CALL(p, CreateVertexBuffer, __VA_ARGS__)
#define IDirect3DDevice8_CreateIndexBuffer(p, ...) ORVEN_CALL(p, CreateIndexBuffer, __VA_ARGS__)
#define IDirect3DDevice8_SetStreamSource(p, ...) ORVEN_CALL(p, SetStreamSource, __VA_ARGS__)
#define IDirect3DDevice8_SetIndices(p, ...) ORVEN_CALL(p, SetIndices, __VA_ARGS__)
#define IDirect3DDevice8_DrawPrimitive(p, ...) ORVEN_CALL(p, DrawPrimitive, __VA_ARGS__)
#define IDirect3DDevice8_DrawIndexedPrimitive(p, ...) ORVEN_CALL(p, DrawIndexedPrimitive, __VA_ARGS__)
#define IDirect3DDevice8_DrawPrimitiveUP(p, ...) ORVEN_CALL(p, DrawPrimitiveUP, __VA_ARGS__)
#define IDirect3DDevice8_DrawIndexedPrimitiveUP(p, ...) ORVEN_CALL(p, DrawIndexedPrimitiveUP, __VA_ARGS__)
#define ID3DXSprite_AddRef(p) ORVEN_CALL0(p, AddRef)
#define ID3DXSprite_Release(p) ORVEN_CALL0(p, Release)
#define ID3DXSprite_Begin(p) ORVEN_CALL0(p, Begin)
#define ID3DXSprite_End(p) ORVEN_CALL0(p, End)
#define ID3DXSprite_Draw(p, ...) ORVEN_CALL(p, Draw, __VA_ARGS__)
#define ID3DXSprite_DrawTransform(p, ...) ORVEN_CALL(p, DrawTransform, __VA_ARGS__)

// The host exports the three functions below to modules, as C++ functions; C
// reaches the same symbols through ORVEN_SYMBOL. File names are opened as
// given, relative to the current directory (not behind `resdirectory`).

// A new sprite of `device` (the host's), in *sprite; its owner releases it.
// D3DERR_INVALIDCALL for a null `sprite` or a device not the host's.
HRESULT D3DXCreateSprite(IDirect3DDevice8* device, ID3DXSprite** sprite)
    ORVEN_SYMBOL("_Z16D3DXCreateSpriteP16IDirect3DDevice8PP11ID3DXSprite");

// Loads a PNG, BMP or TGA file into a new one-level D3DFMT_A8R8G8B8 texture of
// the image's size, in *texture (null on failure); its owner releases it.
// E_FAIL when the file cannot be read as an image.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8* device, const char* file, IDirect3DTexture8** texture)
    ORVEN_SYMBOL("_Z26D3DXCreateTextureFromFileAP16IDirect3DDevice8PKcPP17IDirect3DTexture8");

// clang-format off
ORVEN_ENUM(D3DXIMAGE_FILEFORMAT) { D3DXIFF_BMP = 0 };
// clang-format on
// Writes the whole surface (or `source` of it) to a file; D3DXIFF_BMP is the one
// format, written as a 24-bit bottom-up BMP. Negative when the file cannot be
// written.
HRESULT D3DXSaveSurfaceToFileA(const char* file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface8* surface,
                               const void* palette, const RECT* source)
    ORVEN_SYMBOL("_Z22D3DXSaveSurfaceToFileAPKc20D3DXIMAGE_FILEFORMATP17IDirect3DSurface8PKvPK4RECT");
