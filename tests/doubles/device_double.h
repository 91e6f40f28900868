// A recording stand-in for the graphics device: every call the host makes is
// written to `doubles::device_calls` as text, and creation can be made to fail.
#pragma once

#include <string>
#include <vector>

#include "platform/rendering_system.h"

namespace doubles {

extern std::vector<std::string> device_calls;

// What the next Direct3DCreate8 / CreateDevice / D3DXCreateSprite / GetFrontBuffer
// / D3DXSaveSurfaceToFileA answer.
extern bool direct3d_available;
extern HRESULT create_device_result;
extern HRESULT create_sprite_result;
extern HRESULT front_buffer_result;
extern HRESULT save_surface_result;
// What platform::waitForVerticalRetrace answers (it records its call).
extern bool retrace_wait_result;

// The parameters of the last CreateDevice, and the last saved file's path.
extern D3DPRESENT_PARAMETERS last_presentation;
extern std::string last_saved_path;
extern uint32_t last_surface_width, last_surface_height;

// How many device objects are alive (created and not yet released).
extern int live_objects;

void resetDevice();

} // namespace doubles
