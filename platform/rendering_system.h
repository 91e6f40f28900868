// The rendering system from which the host makes its one device.
//
// The host's device set-up (graphics/direct3d.h) is the one user: it asks for
// the desktop's display mode and creates the device on the application window
// with presentation parameters from the display settings. Modules never see
// this: they receive the device that was made (include/orven/device.h).
#pragma once

#include <cstdint>

#include "orven/device.h"

inline constexpr uint32_t D3D_SDK_VERSION = 220;
inline constexpr uint32_t D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };

inline constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;

enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };

inline constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
inline constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;

struct D3DDISPLAYMODE {
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRate;
    D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    uint32_t BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    D3DSWAPEFFECT SwapEffect;
    WindowHandle hDeviceWindow;
    int32_t Windowed;
    int32_t EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t FullScreen_PresentationInterval;
};

// The rendering system, from which the device is made.
class IDirect3D8 : public IDirect3DUnknown8 {
public:
    // The desktop's mode; D3DERR_NOTAVAILABLE when it cannot be read.
    virtual HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) = 0;
    // A new device on the window, or a failure status and null
    // (D3DERR_INVALIDCALL for parameters it cannot meet, among them a back
    // buffer size, whatever the window; D3DERR_NOTAVAILABLE when there is no
    // window or the window system gives no device).
    virtual HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, WindowHandle focus_window,
                                 uint32_t behaviour_flags, D3DPRESENT_PARAMETERS* parameters,
                                 IDirect3DDevice8** device) = 0;
};

// Null when no rendering system is available.
IDirect3D8* Direct3DCreate8(uint32_t sdk_version);

namespace platform {

// Whether a device made here presents in step with the display: `wait` true
// makes each Present wait for the display's vertical retrace, false gives back
// the presentation interval of the device's parameters. False when the window
// system cannot change it (Xvfb's cannot) or the device is not one made here;
// the device presents as before.
bool waitForVerticalRetrace(IDirect3DDevice8* device, bool wait);

} // namespace platform
