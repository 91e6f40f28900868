#include "graphics/camera.h"

void cameraMouseHandler(const DIDEVICEOBJECTDATA*) {}
void setCamera(Vector3, Vector3) {}
