// Render layers: named viewports, and the device calls that bracket a frame.
//
// The main loop creates "main", "hud" and "console" before its first frame and
// selects them in that order every frame; modules create, select and remove
// their own through the host services table. Unknown names are ignored, and a
// name that exists keeps its first rectangle.
#pragma once

#include <map>
#include <string>

#include "orven/device.h"

struct RenderLayer {
    std::string name;
    D3DVIEWPORT8 viewport; // pixels of the back buffer and a depth range
};

extern std::map<std::string, RenderLayer> layers;

// The extents are fractions of the display settings' size, truncated to pixels.
void createLayer(const char* name, float x, float y, float width, float height, float min_z, float max_z);
void selectLayer(const char* name);
void destroyLayer(const char* name);
void clearLayers();

// The per-frame render states and the clear of the current viewport.
void beginFrame();
void beginScene();
// Ends the scene, presents, and unbinds texture stages 0 to 7.
void endFrame();
