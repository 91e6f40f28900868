// The host camera: a position and three accumulating angles from which the view
// of the "main" layer is made. The mouse steers it until a module takes the
// mouse (mouse_hook starts as cameraMouseHandler, and unloading puts it back);
// modules place it with setCamera and may pass mouse events on to it.
#pragma once

#include "orven/device.h"
#include "orven/orven_module.h"

class Camera {
public:
    void setPose(Vector3 new_position, Vector3 angles); // angles: pitch, yaw, roll
    D3DMATRIX viewMatrix() const;
    // Each amount times frame_time is added to pitch, yaw and roll.
    void rotate(Vector3 delta);
    // Moves along the camera's right, up and forward axes, times frame_time.
    void move(Vector3 delta);
    void translate(const Vector3& offset);
    // X turns (yaw), Y pitches, the wheel rolls; with the right button held they
    // move the camera along its right, up (reversed) and forward axes instead.
    void handleMouse(const DIDEVICEOBJECTDATA* event);

    Vector3 position{0, 0, 0};
    float pitch = 0;
    float yaw = 0;
    float roll = 0;
    bool rightButtonDown = false;
};

extern Camera camera;

D3DMATRIX cameraViewMatrix();
// Sets the camera, then the view, world (identity) and projection transforms at
// once. Host services entry 18.
void setCamera(Vector3 position, Vector3 angles);
// Sets the main camera's view, world and projection transforms on the device.
void applyCameraTransforms();
// The camera's handleMouse: the default mouse hook (host services entry 19).
void cameraMouseHandler(const DIDEVICEOBJECTDATA* event);

// The main camera's projection: vertical field of view pi/2, aspect 4/3 whatever
// the screen, near 1, far 5000.
D3DMATRIX mainProjection();
