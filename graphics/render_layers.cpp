/*
 * Layer functions that ignore their arguments and do nothing.
 */
#include "graphics/render_layers.h"

void createLayer(const char*, float, float, float, float, float, float) {}
void selectLayer(const char*) {}
void destroyLayer(const char*) {}
