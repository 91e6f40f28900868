// The three matrices the host builds, after their published definitions:
// row-vector, left-handed, a point p transformed as p * M.
#pragma once

#include "orven/orven_module.h"
#include "orven/device.h"

D3DMATRIX D3DXMatrixIdentity();

// R = Rz(roll) * Rx(pitch) * Ry(yaw). Its rows are the rotated x, y and z axes:
// right, up and forward.
D3DMATRIX D3DXMatrixRotationYawPitchRoll(float yaw, float pitch, float roll);

// z = normalise(at - eye), x = normalise(up x z), y = z x x.
D3DMATRIX D3DXMatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);

// Vertical field of view `fov` radians; depth 0 at `near_plane`, 1 at `far_plane`.
D3DMATRIX D3DXMatrixPerspectiveFovLH(float fov, float aspect, float near_plane, float far_plane);

D3DMATRIX operator*(const D3DMATRIX& a, const D3DMATRIX& b);
// p * M for a point (w = 1), divided by the resulting w.
Vector3 transformCoord(const Vector3& p, const D3DMATRIX& m);
