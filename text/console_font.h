// The console font and the one text-drawing operation.
#pragma once

#include <cstdint>

#include "modules/orven_module.h"

void createFont();
void destoryFont();

// Draws `text` with its top-left corner at pixel (x, y) of the render target, in
// `colour`. Returns 0 on success, a negative status when nothing could be drawn
// (no font). Host services entry 20.
int32_t drawText(const char* text, int32_t x, int32_t y, D3DCOLOR colour);
