/*
 * Builds and combines row-vector, left-handed matrices, all returned by value with no shared
 * state. A point is transformed as p * M, so in a * b the left matrix acts first and translation
 * sits in the bottom row. Angles are in radians. The look-at and projection matrices carry a world
 * point to view space and then to clip space, where transformCoord's division by w gives the final
 * coordinates.
 */
#include "orven/matrix.h"

#include <cmath>

namespace {

Vector3 subtract(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 normalise(const Vector3& v) {
    const float length = std::sqrt(dot(v, v));
    // A zero vector has no direction; returning it avoids dividing by zero and spreading NaN.
    if (length == 0.0f)
        return v;
    return {v.x / length, v.y / length, v.z / length};
}

} // namespace

D3DMATRIX D3DXMatrixIdentity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

D3DMATRIX operator*(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

D3DMATRIX D3DXMatrixRotationX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    D3DMATRIX m = D3DXMatrixIdentity();
    // A quarter turn takes +y to +z: row 1 becomes (0, 0, 1).
    m.m[1][1] = c, m.m[1][2] = s, m.m[2][1] = -s, m.m[2][2] = c;
    return m;
}

D3DMATRIX D3DXMatrixRotationY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    D3DMATRIX m = D3DXMatrixIdentity();
    // The sines swap signs compared with the X rotation, so a quarter turn takes +z to +x.
    m.m[0][0] = c, m.m[0][2] = -s, m.m[2][0] = s, m.m[2][2] = c;
    return m;
}

D3DMATRIX D3DXMatrixRotationZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    D3DMATRIX m = D3DXMatrixIdentity();
    m.m[0][0] = c, m.m[0][1] = s, m.m[1][0] = -s, m.m[1][1] = c;
    return m;
}

D3DMATRIX D3DXMatrixRotationYawPitchRoll(float yaw, float pitch, float roll) {
    // Roll acts first, then pitch, then yaw. Another order gives another orientation once two
    // angles are nonzero.
    return D3DXMatrixRotationZ(roll) * D3DXMatrixRotationX(pitch) * D3DXMatrixRotationY(yaw);
}

D3DMATRIX D3DXMatrixTranslation(float x, float y, float z) {
    D3DMATRIX m = D3DXMatrixIdentity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

D3DMATRIX D3DXMatrixScaling(float x, float y, float z) {
    D3DMATRIX m{};
    m.m[0][0] = x, m.m[1][1] = y, m.m[2][2] = z, m.m[3][3] = 1.0f;
    return m;
}

D3DMATRIX D3DXMatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    const Vector3 z = normalise(subtract(at, eye));
    // Up (0, 1, 0) and forward (0, 0, 1) give right (1, 0, 0). An up parallel to the view gives a
    // zero axis and a matrix that flattens the scene.
    const Vector3 x = normalise(cross(up, z));
    const Vector3 y = cross(z, x);
    D3DMATRIX m{};
    m.m[0][0] = x.x, m.m[0][1] = y.x, m.m[0][2] = z.x;
    m.m[1][0] = x.y, m.m[1][1] = y.y, m.m[1][2] = z.y;
    m.m[2][0] = x.z, m.m[2][1] = y.z, m.m[2][2] = z.z;
    // Moves the eye to the origin: with the eye at (0, 0, -5) looking along +z, the world origin
    // gets depth 5.
    m.m[3][0] = -dot(x, eye), m.m[3][1] = -dot(y, eye), m.m[3][2] = -dot(z, eye);
    m.m[3][3] = 1.0f;
    return m;
}

D3DMATRIX D3DXMatrixPerspectiveFovLH(float fov, float aspect, float near_plane, float far_plane) {
    // For a field of view of pi/2, h is 1; an aspect of 4/3 then makes w 0.75.
    const float h = 1.0f / std::tan(fov / 2.0f);
    const float w = h / aspect;
    D3DMATRIX m{};
    m.m[0][0] = w;
    m.m[1][1] = h;
    // Maps depth to 0..1 after the division by w, which holds the view z. With near 1 and far
    // 5000, z = 1 gives 0 and z = 5000 gives 5000 / 5000 = 1. The two planes must differ.
    m.m[2][2] = far_plane / (far_plane - near_plane);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -near_plane * far_plane / (far_plane - near_plane);
    return m;
}

Vector3 transformCoord(const Vector3& p, const D3DMATRIX& m) {
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    float r[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            r[j] += v[k] * m.m[k][j];
    // Affine matrices leave w at 1 and need no division; at w = 0 the undivided coordinates are
    // returned.
    if (r[3] != 0.0f && r[3] != 1.0f)
        return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
    return {r[0], r[1], r[2]};
}
