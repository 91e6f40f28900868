// The matrix helpers' part of sdk_user: what they make of a few points.
#include <cmath>
#include <cstdio>

#include <orven/matrix.h>
#include <orven/orven_module.h>

extern HostServices host;

namespace {

// Hundredths, and no "-0.00" for a rounding error below zero.
double hundredths(float v) {
    // std::round keeps the sign of zero, so -0.00000009 rounds to -0.0; adding 0.0 last turns that
    // into +0.0.
    return std::round(static_cast<double>(v) * 100) / 100 + 0.0;
}

void printPoint(const char* what, const Vector3& p) {
    char line[128];
    std::snprintf(line, sizeof line, "sdk_user: %s (%.2f, %.2f, %.2f)", what, hundredths(p.x),
                  hundredths(p.y), hundredths(p.z));
    host.consolePrint(line);
}

} // namespace

void printMatrices() {
    const float half_pi = 1.5707964f;
    // Row vectors take the factors from left to right: (1, 0, 0) becomes (2, 0, 0), then (0, 0,
    // -2), then (0, 0, 8).
    const D3DMATRIX placed = D3DXMatrixScaling(2, 2, 2) * D3DXMatrixRotationY(half_pi) *
                             D3DXMatrixTranslation(0, 0, 10) * D3DXMatrixIdentity();
    printPoint("placed", transformCoord({1, 0, 0}, placed));
    // (0, 1, 0) turns to (-1, 0, 0), which the X rotation leaves alone, and the yaw takes it to
    // (0, 0, 1).
    const D3DMATRIX turned = D3DXMatrixRotationZ(half_pi) * D3DXMatrixRotationX(half_pi) *
                             D3DXMatrixRotationYawPitchRoll(half_pi, 0, 0);
    printPoint("turned", transformCoord({0, 1, 0}, turned));
    // The point lies 5000 from the eye, on the far plane, so its depth is 1.
    const D3DMATRIX seen = D3DXMatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0}) *
                           D3DXMatrixPerspectiveFovLH(half_pi, 1, 1, 5000);
    printPoint("seen", transformCoord({0, 0, 4990}, seen));
}
