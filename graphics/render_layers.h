// Render layers: named viewports of the back buffer, each with a depth range.
// The main loop draws every frame in "main", "hud" and "console"; modules add,
// select and remove layers of their own (host services entries 23 to 25).
#pragma once

// x, y, width and height are fractions of the screen size; min_z and max_z the
// depth range.
void createLayer(const char* name, float x, float y, float width, float height, float min_z, float max_z);
void selectLayer(const char* name);
void destroyLayer(const char* name);
