/*
 * Keeps a pose of position and angles and turns it into the device's transforms. viewMatrix and
 * move both rebuild the same rotation from the angles, so movement follows the axes the view
 * shows. Mouse input changes only the pose; the device sees it at the next applyCameraTransforms,
 * which setCamera calls at once.
 */
#include "graphics/camera.h"

#include <cstdint>

#include "console/overlay.h"
#include "graphics/direct3d.h"
#include "orven/matrix.h"

namespace {

Vector3 row(const D3DMATRIX& m, int i) {
    // With D3DX's row vectors, rows 0, 1 and 2 of a rotation are the rotated x, y and z axes:
    // right, up and forward.
    return {m.m[i][0], m.m[i][1], m.m[i][2]};
}

} // namespace

void Camera::setPose(Vector3 new_position, Vector3 angles) {
    position = new_position;
    pitch = angles.x;
    yaw = angles.y;
    roll = angles.z;
}

D3DMATRIX Camera::viewMatrix() const {
    const D3DMATRIX r = D3DXMatrixRotationYawPitchRoll(yaw, pitch, roll);
    const Vector3 forward = row(r, 2);
    // A point one unit ahead; only its direction from the position matters to the look-at matrix.
    const Vector3 at{position.x + forward.x, position.y + forward.y, position.z + forward.z};
    // The rotated y axis as up: the view never degenerates, at any pitch.
    return D3DXMatrixLookAtLH(position, at, row(r, 1));
}

void Camera::rotate(Vector3 d) {
    pitch += d.x * frame_time;
    yaw += d.y * frame_time;
    roll += d.z * frame_time;
}

void Camera::move(Vector3 d) {
    const D3DMATRIX r = D3DXMatrixRotationYawPitchRoll(yaw, pitch, roll);
    const Vector3 right = row(r, 0), up = row(r, 1), forward = row(r, 2);
    const float t = frame_time;
    position.x += (d.x * right.x + d.y * up.x + d.z * forward.x) * t;
    position.y += (d.x * right.y + d.y * up.y + d.z * forward.y) * t;
    position.z += (d.x * right.z + d.y * up.z + d.z * forward.z) * t;
}

void Camera::translate(const Vector3& offset) {
    position.x += offset.x;
    position.y += offset.y;
    position.z += offset.z;
}

void Camera::handleMouse(const DIDEVICEOBJECTDATA* event) {
    // Mouse movement arrives as an unsigned field: 0xFFFFFFFF must become -1, not about 4.29
    // billion.
    const float m = static_cast<float>(static_cast<int32_t>(event->dwData));
    // dwOfs is a byte offset into DirectInput's mouse state: three 4-byte axes at 0, 4 and 8, then
    // the buttons from 12, so 13 is the right one.
    switch (event->dwOfs) {
    case 0:
        rightButtonDown ? move({m, 0, 0}) : rotate({0, m, 0});
        break;
    case 4:
        rightButtonDown ? move({0, -m, 0}) : rotate({m, 0, 0});
        break;
    case 8:
        rightButtonDown ? move({0, 0, m}) : rotate({0, 0, m});
        break;
    case 13:
        rightButtonDown = (event->dwData & 0x80) != 0;
        break;
    default:
        break;
    }
}

D3DMATRIX cameraViewMatrix() {
    return camera.viewMatrix();
}

D3DMATRIX mainProjection() {
    return D3DXMatrixPerspectiveFovLH(1.5707964f, 1.3333334f, 1.0f, 5000.0f);
}

void applyCameraTransforms() {
    if (rendering.device == nullptr)
        return;
    // Without a device the pose set by setCamera is still kept, and a later call applies it.
    const D3DMATRIX view = cameraViewMatrix();
    const D3DMATRIX world = D3DXMatrixIdentity();
    const D3DMATRIX projection = mainProjection();
    rendering.device->SetTransform(D3DTS_VIEW, &view);
    rendering.device->SetTransform(D3DTS_WORLD, &world);
    rendering.device->SetTransform(D3DTS_PROJECTION, &projection);
}

void setCamera(Vector3 position, Vector3 angles) {
    camera.setPose(position, angles);
    applyCameraTransforms();
}

void cameraMouseHandler(const DIDEVICEOBJECTDATA* event) {
    camera.handleMouse(event);
}
