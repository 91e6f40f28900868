// The console font and the text drawing made with it.
//
// `createFont` builds the font during device set-up, right after the device
// exists, for that device (graphics/direct3d.h, which start-up passes in); `destoryFont` releases it at
// shutdown, right before the device goes. Between the two, `drawText` draws with it: the overlay and the line
// editor every frame, modules through host services entry 20.
#pragma once

#include <cstdint>

#include "orven/orven_module.h"
#include "platform/font.h"

// The console font; null before createFont, after destoryFont, or when the
// device could not make it.
extern ID3DXFont* console_font;

// The console font's fixed description: a 9 by 18 pixel cell of a fixed-pitch
// face.
extern const FontDescription console_font_description;

// Pixels across the screen the console font draws on: createFont takes the
// width of the device's viewport, which covers the whole back buffer while the
// device is new; 640, the display's default width, until then or when the
// device has none.
extern int32_t console_screen_width;
// How many of the font's cells fit between x and the screen's right edge.
int32_t consoleColumns(int32_t x = 0);

void createFont(IDirect3DDevice8* device);
void destoryFont();

// Draws `text` with its top-left corner at pixel (x, y) of the render target,
// in `colour` (0xAARRGGBB, alpha included). The text is measured, then drawn
// into exactly the measured rectangle: a line feed starts a new line at x, long
// lines are not wrapped, "&" is drawn as itself, and positions are passed on
// unclamped, negative ones included. Each call is one batch of its own, unless
// it is made between beginTexts and endTexts.
// Returns the status of the batch's end (0 on success), or a negative status
// and draws nothing when there is no console font.
int32_t drawText(const char* text, int32_t x, int32_t y, D3DCOLOR colour);

// The drawText calls between the two are one batch, drawn together at
// endTexts, in the order they were made: a software renderer pays for each
// draw. Nothing else may draw in between. Do nothing without a console font.
void beginTexts();
void endTexts();

// Gets the console font ready for drawText(text, x, y, any colour) without
// drawing: a frame that prepares all its texts before drawing the first lets
// the font put every new one on its texture at once, instead of changing the
// texture after each draw that sampled it. Does nothing without a console font.
void prepareText(const char* text, int32_t x, int32_t y);
