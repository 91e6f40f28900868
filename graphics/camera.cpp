#include "graphics/camera.h"

void cameraMouseHandler(const DIDEVICEOBJECTDATA*) {}
