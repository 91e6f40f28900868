// orven/matrix.h: the matrices the host builds, after their published
// definitions: row-vector, left-handed (x right, y up, z forward into the
// screen), a point p transformed as p * M, angles in radians. The host exports
// these functions to modules; a module composes them with operator* (in C,
// multiplyMatrices), the first factor applied first. C passes by address what
// C++ passes by reference.
#pragma once

#include "orven/device.h"
#include "orven/interface.h"
#include "orven/orven_module.h"

D3DMATRIX D3DXMatrixIdentity(void) ORVEN_SYMBOL("_Z18D3DXMatrixIdentityv");

// Rotations about one axis, clockwise seen from the positive end of the axis
// looking toward the origin.
D3DMATRIX D3DXMatrixRotationX(float angle) ORVEN_SYMBOL("_Z19D3DXMatrixRotationXf");
D3DMATRIX D3DXMatrixRotationY(float angle) ORVEN_SYMBOL("_Z19D3DXMatrixRotationYf");
D3DMATRIX D3DXMatrixRotationZ(float angle) ORVEN_SYMBOL("_Z19D3DXMatrixRotationZf");

// R = Rz(roll) * Rx(pitch) * Ry(yaw). Its rows are the rotated x, y and z axes:
// right, up and forward.
D3DMATRIX D3DXMatrixRotationYawPitchRoll(float yaw, float pitch, float roll)
    ORVEN_SYMBOL("_Z30D3DXMatrixRotationYawPitchRollfff");

D3DMATRIX D3DXMatrixTranslation(float x, float y, float z) ORVEN_SYMBOL("_Z21D3DXMatrixTranslationfff");
D3DMATRIX D3DXMatrixScaling(float x, float y, float z) ORVEN_SYMBOL("_Z17D3DXMatrixScalingfff");

// z = normalise(at - eye), x = normalise(up x z), y = z x x.
D3DMATRIX D3DXMatrixLookAtLH(const Vector3 ORVEN_REF eye, const Vector3 ORVEN_REF at,
                             const Vector3 ORVEN_REF up)
    ORVEN_SYMBOL("_Z18D3DXMatrixLookAtLHRK7Vector3S1_S1_");

// Vertical field of view `fov` radians, `aspect` width over height; depth 0 at
// `near_plane`, 1 at `far_plane`.
D3DMATRIX D3DXMatrixPerspectiveFovLH(float fov, float aspect, float near_plane, float far_plane)
    ORVEN_SYMBOL("_Z26D3DXMatrixPerspectiveFovLHffff");

#ifdef __cplusplus
D3DMATRIX operator*(const D3DMATRIX& a, const D3DMATRIX& b);
#else
// C's name for a * b.
D3DMATRIX multiplyMatrices(const D3DMATRIX* a, const D3DMATRIX* b) ORVEN_SYMBOL("_ZmlRK9D3DMATRIXS1_");
#endif
// p * M for a point (w = 1), divided by the resulting w.
Vector3 transformCoord(const Vector3 ORVEN_REF p, const D3DMATRIX ORVEN_REF m)
    ORVEN_SYMBOL("_Z14transformCoordRK7Vector3RK9D3DMATRIX");
