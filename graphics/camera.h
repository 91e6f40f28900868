// The host camera, from which the view of the "main" layer is made. The mouse
// steers it until a module takes the mouse.
#pragma once

#include "modules/orven_module.h"

// The default mouse handler (host services entry 19).
void cameraMouseHandler(const DIDEVICEOBJECTDATA* event);

// Places the camera (angles: pitch, yaw, roll) and applies its transforms to the
// device at once. Host services entry 18.
void setCamera(Vector3 position, Vector3 angles);
