// orven/matrix.h: the matrices the host builds, after their published
// definitions: row-vector, left-handed (x right, y up, z forward into the
// screen), a point p transformed as p * M, angles in radians. The host exports
// these functions to modules; a module composes them with operator*, the first
// factor applied first.
#pragma once

#include "orven/device.h"
#include "orven/orven_module.h"

D3DMATRIX D3DXMatrixIdentity();

// Rotations about one axis, clockwise seen from the positive end of the axis
// looking toward the origin.
D3DMATRIX D3DXMatrixRotationX(float angle);
D3DMATRIX D3DXMatrixRotationY(float angle);
D3DMATRIX D3DXMatrixRotationZ(float angle);

// R = Rz(roll) * Rx(pitch) * Ry(yaw). Its rows are the rotated x, y and z axes:
// right, up and forward.
D3DMATRIX D3DXMatrixRotationYawPitchRoll(float yaw, float pitch, float roll);

D3DMATRIX D3DXMatrixTranslation(float x, float y, float z);
D3DMATRIX D3DXMatrixScaling(float x, float y, float z);

// z = normalise(at - eye), x = normalise(up x z), y = z x x.
D3DMATRIX D3DXMatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);

// Vertical field of view `fov` radians, `aspect` width over height; depth 0 at
// `near_plane`, 1 at `far_plane`.
D3DMATRIX D3DXMatrixPerspectiveFovLH(float fov, float aspect, float near_plane, float far_plane);

D3DMATRIX operator*(const D3DMATRIX& a, const D3DMATRIX& b);
// p * M for a point (w = 1), divided by the resulting w.
Vector3 transformCoord(const Vector3& p, const D3DMATRIX& m);
