// The OpenGL device: presenting, clearing, viewports, drawing through the
// transforms, culling, depth, blending, lighting and the render states.
#include "tests/unit/gl_device_fixture.h"

namespace gl_test {

// The body draws nothing itself, so the colour it looks for must already have been cleared into
// the back buffer before it starts. The size is asserted first, since an empty result would let
// the loop pass without testing a pixel.
TEST_F(GlDevice, ClearThenPresentShowsTheClearColourEverywhere) {
    const auto pixels = presented();
    ASSERT_EQ(pixels.size(), W * H);
    for (uint32_t p : pixels)
        ASSERT_EQ(p, clear_blue);
}

// Three steps in a fixed order: show red, clear the back buffer to green without a flip, then
// flip. The middle read must still give red, which would fail if clearing drew straight into the
// shown image.
TEST_F(GlDevice, FrontBufferKeepsThePresentedFrameUntilTheNext) {
    clear(0xFFFF0000);
    ASSERT_EQ(at(presented(), 5, 5), 0xFFFF0000u);
    clear(0xFF00FF00); // drawn, not presented
    EXPECT_EQ(at(frontBuffer(), 5, 5), 0xFFFF0000u);
    EXPECT_EQ(at(presented(), 5, 5), 0xFF00FF00u);
}

// The second buffer is made only after the first frame is shown; until then,
// and as the first back buffer after that flip, it is black as a new buffer
// is, and it draws with the same depth buffer.
TEST_F(GlDevice, TheSecondBufferIsBlackUntilDrawnAndTestsDepth) {
    // The mask drops the alpha byte, so the test asks only for black and leaves open what alpha a
    // new buffer starts with.
    for (uint32_t p : frontBuffer())
        ASSERT_EQ(p & 0x00FFFFFFu, 0u) << "nothing was presented yet";
    ASSERT_EQ(at(presented(), 5, 5), clear_blue);
    for (uint32_t p : presented())
        ASSERT_EQ(p & 0x00FFFFFFu, 0u) << "the old front buffer is the back buffer";

    // By now two flips have taken place, so this frame goes into a back buffer that has been used
    // before. The near red quad is drawn first and the far green one second, so without a working
    // depth test the green would paint over the red.
    clear(clear_blue);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    ASSERT_EQ(screenQuad({2, 2, 30, 30}, 0xFFFF0000, 0.5f), D3D_OK);
    ASSERT_EQ(screenQuad({2, 2, 30, 30}, 0xFF00FF00, 0.8f), D3D_OK); // behind: hidden
    const auto pixels = presented();
    // The rectangle is given as left, top, right and bottom edges, with right and bottom
    // exclusive. The first colour is expected inside it and the second everywhere else, and the
    // result counts the pixels that differ.
    EXPECT_EQ(mismatches(pixels, {2, 2, 30, 30}, 0xFFFF0000, clear_blue), 0);
}

TEST_F(GlDevice, DisplayModeIsTheDesktopsWithAThirtyTwoBitFormat) {
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_GT(mode.Height, 0u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // Adapter 0 is the single valid index here; the next one must give a failure code, which in an
    // HRESULT is a negative value.
    EXPECT_LT(direct3d->GetAdapterDisplayMode(1, &mode), 0);
}

// Checks the order of the refusals as well as the refusals: a usable size with no window gives
// D3DERR_NOTAVAILABLE, while a width of 20000 gives D3DERR_INVALIDCALL although the window is
// still missing. The size must therefore be tested before the window.
TEST_F(GlDevice, DeviceWithoutAWindowFails) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = W;
    p.BackBufferHeight = H;
    p.Windowed = 1;
    IDirect3DDevice8* other = nullptr;
    EXPECT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &other),
              D3DERR_NOTAVAILABLE);
    // The out pointer must still be null after a failed call, so a caller that tests it does not
    // use a device that was never made.
    EXPECT_EQ(other, nullptr);
    // A size no back buffer takes is said as such, window or none.
    p.BackBufferWidth = 20000;
    EXPECT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &other),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(other, nullptr);
    // An SDK version other than the one in the headers yields no interface at all, not an error
    // code.
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION + 1), nullptr);
}

// One clear and the area it should reach. The viewport is an origin with a width and height, while
// the rectangles and the expected area are edges, so a viewport of {10, 5, 30, 20} corresponds to
// the area {10, 5, 40, 25}.
struct ClearCase {
    const char* name;
    D3DVIEWPORT8 viewport;
    std::vector<RECT> rects;
    Rect cleared;
};

class GlClear : public GlDevice, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(GlClear, ClearsOnlyTheViewportAndTheRectangles) {
    const ClearCase& c = GetParam();
    // The red background has to be laid down before the viewport is narrowed, because a clear
    // reaches no further than the current viewport.
    clear(0xFFFF0000);
    ASSERT_EQ(device->SetViewport(&c.viewport), D3D_OK);
    // An empty list is passed as count 0 with a null pointer, which asks for the whole viewport.
    // Only the colour target is flagged, so the depth and stencil arguments are not used.
    ASSERT_EQ(device->Clear(static_cast<uint32_t>(c.rects.size()), c.rects.empty() ? nullptr : c.rects.data(),
                            D3DCLEAR_TARGET, 0xFF00FF00, 1, 0),
              D3D_OK);
    EXPECT_EQ(mismatches(presented(), c.cleared, 0xFF00FF00, 0xFFFF0000), 0);
}

// The areas are not centred vertically, so a missing flip between Direct3D's top-left origin and
// OpenGL's bottom-left one would show. In the cut case the viewport spans x 10 to 40 and y 5 to
// 25, the rectangle x 0 to 20 and y 0 to 10, and their overlap is {10, 5, 20, 10}.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlClear,
    ::testing::Values(
        ClearCase{"viewport", {10, 5, 30, 20, 0, 1}, {}, {10, 5, 40, 25}},
        ClearCase{"rectangle", {0, 0, W, H, 0, 1}, {{4, 4, 12, 10}}, {4, 4, 12, 10}},
        ClearCase{"rectangle_cut_by_viewport", {10, 5, 30, 20, 0, 1}, {{0, 0, 20, 10}}, {10, 5, 20, 10}},
        ClearCase{"bottom_right_corner", {60, 40, 20, 20, 0, 1}, {}, {60, 40, 80, 60}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, ViewportOutsideTheBackBufferIsRefusedAndTheOldOneStays) {
    setViewport(10, 10, 20, 20);
    // This viewport would end at x = 90, past the right edge of the back buffer. It must be
    // refused whole, not trimmed to fit, and the read back below proves that the earlier values
    // were kept.
    const D3DVIEWPORT8 wide{70, 0, 20, 10, 0, 1};
    EXPECT_LT(device->SetViewport(&wide), 0);
    D3DVIEWPORT8 now{};
    ASSERT_EQ(device->GetViewport(&now), D3D_OK);
    EXPECT_EQ(now.X, 10u);
    EXPECT_EQ(now.Width, 20u);
}

// A quad in back buffer pixels, the viewport in force while it is drawn, and the part of it that
// should remain visible. Both rectangles are edges, with right and bottom exclusive.
struct QuadCase {
    const char* name;
    D3DVIEWPORT8 viewport;
    Rect quad;
    Rect seen;
};

class GlScreenQuad : public GlDevice, public ::testing::WithParamInterface<QuadCase> {};

// Pre-transformed positions count from the corner of the back buffer, not of the viewport. The
// viewport may cut the quad but must not move or scale it.
TEST_P(GlScreenQuad, PreTransformedVerticesLandOnTheirPixelsClippedToTheViewport) {
    const QuadCase& c = GetParam();
    ASSERT_EQ(device->SetViewport(&c.viewport), D3D_OK);
    ASSERT_EQ(screenQuad(c.quad, 0xFFFFFF00), D3D_OK);
    EXPECT_EQ(mismatches(presented(), c.seen, 0xFFFFFF00, clear_blue), 0);
}

// The offset case expects the same pixels as the full viewport, which fails if the viewport origin
// is added to the positions. In the clipped case the viewport starts at (20, 25), so the quad {10,
// 20, 30, 40} loses its left and top and leaves {20, 25, 30, 40}.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlScreenQuad,
    ::testing::Values(QuadCase{"whole_viewport", {0, 0, W, H, 0, 1}, {10, 20, 30, 40}, {10, 20, 30, 40}},
                      QuadCase{"offset_viewport", {8, 4, 50, 40, 0, 1}, {10, 20, 30, 40}, {10, 20, 30, 40}},
                      QuadCase{"clipped", {20, 25, 30, 30, 0, 1}, {10, 20, 30, 40}, {20, 25, 30, 40}},
                      QuadCase{"one_pixel", {0, 0, W, H, 0, 1}, {79, 59, 80, 60}, {79, 59, 80, 60}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, PreTransformedTriangleCoversItsPixels) {
    // Right angle at pixel (10, 10), legs 20 pixels long.
    const ScreenVertex v[3] = {
        {9.5f, 9.5f, 0, 1, 0xFFFFFFFF}, {29.5f, 9.5f, 0, 1, 0xFFFFFFFF}, {9.5f, 29.5f, 0, 1, 0xFFFFFFFF}};
    // Direct3D 8 puts pixel centres on whole coordinates, so the corner at 9.5 is the outer corner
    // of pixel (10, 10). Without a half pixel correction in the OpenGL mapping the edges would
    // fall on the wrong pixels.
    device->SetVertexShader(screen_fvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex)), D3D_OK);
    const auto pixels = presented();
    // The long side runs along x + y = 39. The inner probes sum to at most 38, and the outer ones
    // either sum to 40 or more or lie just left of or above the legs. Pixels exactly on the line
    // are left out, as their coverage hangs on rounding.
    for (auto [x, y] : {std::pair{10, 10}, {28, 10}, {10, 28}, {18, 18}})
        EXPECT_EQ(at(pixels, x, y), 0xFFFFFFFFu) << x << "," << y;
    for (auto [x, y] : {std::pair{9, 10}, {10, 9}, {30, 10}, {10, 30}, {21, 21}})
        EXPECT_EQ(at(pixels, x, y), clear_blue) << x << "," << y;
}

// One cull mode against one winding. The winding is as seen on screen, and the pretransformed flag
// picks between vertices already in pixels and vertices that go through the transforms.
struct CullCase {
    const char* name;
    uint32_t cull;
    bool clockwise;
    bool pretransformed;
    bool drawn;
};

class GlCull : public GlDevice, public ::testing::WithParamInterface<CullCase> {};

TEST_P(GlCull, CullModeAgainstTheWindingOnScreen) {
    const CullCase& c = GetParam();
    device->SetRenderState(D3DRS_CULLMODE, c.cull);
    const D3DCOLOR colour = 0xFFFFFFFF;
    if (c.pretransformed) {
        // Bottom left, top, bottom right: clockwise on screen.
        ScreenVertex v[3] = {{20, 40, 0.5f, 1, colour}, {40, 10, 0.5f, 1, colour}, {60, 40, 0.5f, 1, colour}};
        // Swapping two corners reverses the winding but covers the same area, so one probe pixel
        // serves both windings.
        if (!c.clockwise)
            std::swap(v[1], v[2]);
        device->SetVertexShader(screen_fvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex)), D3D_OK);
    } else {
        // The same shape with y pointing up, where the pixel version has y pointing down. In this
        // order the corners are clockwise on screen in both, so a wrong y sign in one path would
        // turn its culling round.
        ColourVertex v[3] = {
            {-0.5f, -0.5f, 0.5f, colour}, {0, 0.5f, 0.5f, colour}, {0.5f, -0.5f, 0.5f, colour}};
        if (!c.clockwise)
            std::swap(v[1], v[2]);
        device->SetVertexShader(colour_fvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColourVertex)), D3D_OK);
    }
    // Pixel (40, 33) is well inside both versions of the triangle, so it shows the triangle's
    // colour or the background and never an edge.
    EXPECT_EQ(at(presented(), 40, 33), c.drawn ? colour : clear_blue);
}

// The cull mode names the winding that is thrown away: D3DCULL_CW drops clockwise triangles and
// keeps the others. The table repeats this for both kinds of vertex, because each reaches the
// screen by its own mapping.
INSTANTIATE_TEST_SUITE_P(Cases, GlCull,
                         ::testing::Values(CullCase{"none_cw", D3DCULL_NONE, true, false, true},
                                           CullCase{"none_ccw", D3DCULL_NONE, false, false, true},
                                           CullCase{"cw_cw", D3DCULL_CW, true, false, false},
                                           CullCase{"cw_ccw", D3DCULL_CW, false, false, true},
                                           CullCase{"ccw_cw", D3DCULL_CCW, true, false, true},
                                           CullCase{"ccw_ccw", D3DCULL_CCW, false, false, false},
                                           CullCase{"screen_none_ccw", D3DCULL_NONE, false, true, true},
                                           CullCase{"screen_cw_cw", D3DCULL_CW, true, true, false},
                                           CullCase{"screen_cw_ccw", D3DCULL_CW, false, true, true},
                                           CullCase{"screen_ccw_cw", D3DCULL_CCW, true, true, true},
                                           CullCase{"screen_ccw_ccw", D3DCULL_CCW, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Settings for the second of two overlapping quads, apart from first_zwrite, which decides whether
// the first one leaves its depth behind. The second quad's final depth is min + z * (max - min).
struct DepthCase {
    const char* name;
    float second_min_z, second_max_z; // the second quad's viewport depth range
    float second_z;
    uint32_t zenable, first_zwrite, second_zfunc;
    bool second_seen;
};

class GlDepth : public GlDevice, public ::testing::WithParamInterface<DepthCase> {};

// A green quad at depth 0.5, then a red one: which is seen.
TEST_P(GlDepth, DepthTestAndTheViewportsDepthRange) {
    const DepthCase& c = GetParam();
    device->SetRenderState(D3DRS_ZENABLE, c.zenable);
    device->SetRenderState(D3DRS_ZWRITEENABLE, c.first_zwrite);
    ASSERT_EQ(worldQuad(0.5f, 0.5f, 0xFF00FF00), D3D_OK);
    // Depth writes come back on before the second quad, so first_zwrite affects the first quad
    // alone. The compare function and depth range are also changed only now, after the first quad
    // is down.
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, c.second_zfunc);
    setViewport(0, 0, W, H, c.second_min_z, c.second_max_z);
    ASSERT_EQ(worldQuad(0.5f, c.second_z, 0xFFFF0000), D3D_OK);
    EXPECT_EQ(at(presented(), 40, 30), c.second_seen ? 0xFFFF0000u : 0xFF00FF00u);
}

// The range 0 to 0 squeezes z 0.9 to depth 0, in front of 0.5. The range 0.8 to 1 turns z 0.1 into
// 0.8 + 0.1 * 0.2 = 0.82, behind 0.5. With first_wrote_no_depth the green quad is visible but left
// no depth, so the red one at 0.9 is compared with the older contents and passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlDepth,
    ::testing::Values(
        DepthCase{"farther_is_hidden", 0, 1, 0.9f, D3DZB_TRUE, 1, D3DCMP_LESSEQUAL, false},
        DepthCase{"nearer_is_seen", 0, 1, 0.1f, D3DZB_TRUE, 1, D3DCMP_LESSEQUAL, true},
        DepthCase{"hud_range_puts_it_in_front", 0, 0, 0.9f, D3DZB_TRUE, 1, D3DCMP_LESSEQUAL, true},
        DepthCase{"far_range_puts_it_behind", 0.8f, 1, 0.1f, D3DZB_TRUE, 1, D3DCMP_LESSEQUAL, false},
        DepthCase{"no_depth_test", 0, 1, 0.9f, D3DZB_FALSE, 1, D3DCMP_LESSEQUAL, true},
        DepthCase{"first_wrote_no_depth", 0, 1, 0.9f, D3DZB_TRUE, 0, D3DCMP_LESSEQUAL, true},
        DepthCase{"greater_passes_farther", 0, 1, 0.9f, D3DZB_TRUE, 1, D3DCMP_GREATER, true},
        DepthCase{"greater_fails_nearer", 0, 1, 0.1f, D3DZB_TRUE, 1, D3DCMP_GREATER, false},
        DepthCase{"never", 0, 1, 0.1f, D3DZB_TRUE, 1, D3DCMP_NEVER, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected colour is RGB without alpha; the comparison allows 2 steps per channel for rounding
// in the blend.
struct BlendCase {
    const char* name;
    uint32_t enable, src, dest;
    uint32_t expected;
};

class GlBlend : public GlDevice, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(GlBlend, BlendsAHalfTransparentRedOverTheClearBlue) {
    const BlendCase& c = GetParam();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.enable);
    device->SetRenderState(D3DRS_SRCBLEND, c.src);
    device->SetRenderState(D3DRS_DESTBLEND, c.dest);
    ASSERT_EQ(screenQuad({10, 10, 30, 30}, 0x80FF0000), D3D_OK);
    EXPECT_TRUE(rgbNear(at(presented(), 20, 20), c.expected, 2));
}

// The source is red with alpha 0x80, about one half, over a blue of 0x40. Source alpha gives red
// 0xFF * 0.5 = 0x80 and blue 0x40 * 0.5 = 0x20. ZERO with SRCCOLOR multiplies the background by
// the source, and as the source has no blue the result is black.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlBlend,
    ::testing::Values(BlendCase{"off", 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xFF0000},
                      BlendCase{"srcalpha_invsrcalpha", 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x800020},
                      BlendCase{"one_one", 1, D3DBLEND_ONE, D3DBLEND_ONE, 0xFF0040},
                      BlendCase{"zero_srccolor", 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0x000000},
                      BlendCase{"invdestcolor_zero", 1, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, 0xFF0000}),
    [](const auto& info) { return std::string(info.param.name); });

// One light and the colour expected at the middle of the quad. The direction is the way the light
// travels, and normal_length stretches the vertex normals to show whether the device normalises
// them.
struct LightCase {
    const char* name;
    bool light_on;
    D3DLIGHTTYPE type;
    D3DVECTOR direction;
    uint32_t ambient;
    uint32_t normalize;
    float normal_length;
    uint32_t expected;
};

class GlLighting : public GlDevice, public ::testing::WithParamInterface<LightCase> {};

// A textured quad five units in front of the camera, facing it, through
// world, view and projection, lit by one light.
TEST_P(GlLighting, LitTexturedQuadThroughTheTransforms) {
    const LightCase& c = GetParam();
    // The four texels are alike, so filtering and texture coordinates cannot alter the colour, and
    // any change from 0xC86432 comes from the lighting.
    IDirect3DTexture8* t = texture(2, 2, std::vector<uint32_t>(4, 0xFFC86432));
    ASSERT_NE(t, nullptr);
    const D3DMATRIX world = translation(0, 0, 5), view = identity();
    // The field of view is 90 degrees, so at distance 5 the view reaches 5 units up and down. The
    // quad reaches 1 unit, a fifth of half the screen height.
    const D3DMATRIX projection = perspective(1.5707964f, static_cast<float>(W) / H, 1, 100);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_AMBIENT, c.ambient);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, c.normalize);
    D3DMATERIAL8 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
    D3DLIGHT8 light{};
    light.Type = c.type;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = c.direction;
    // With an identity view the origin is the eye, so the point light shines from the camera. A
    // constant attenuation of 1 keeps distance from dimming it, and also keeps the divisor from
    // being zero.
    light.Position = {0, 0, 0};
    light.Attenuation0 = 1;
    light.Range = 100;
    // Slot 3 is used with the lower slots unset, so the device must honour the index it is given
    // and not assume that lights start at 0.
    ASSERT_EQ(device->SetLight(3, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(3, c.light_on ? 1 : 0), D3D_OK);
    device->SetTexture(0, t);
    // The normal points along negative z, back at the camera, because the view looks along
    // positive z. A light travelling along positive z therefore strikes the quad head on.
    const float n = -c.normal_length;
    const LitVertex v[4] = {{-1, 1, 0, 0, 0, n, 0, 0},
                            {1, 1, 0, 0, 0, n, 1, 0},
                            {1, -1, 0, 0, 0, n, 1, 1},
                            {-1, -1, 0, 0, 0, n, 0, 1}};
    device->SetVertexShader(lit_fvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(LitVertex)), D3D_OK);
    // The texture is unbound before the test gives up its reference, so the device is not left
    // with it as the current texture.
    device->SetTexture(0, nullptr);
    t->Release();
    const auto pixels = presented();
    EXPECT_TRUE(rgbNear(at(pixels, 40, 30), c.expected, 3));
    EXPECT_EQ(at(pixels, 40, 20), clear_blue); // the quad spans 12 pixels around the centre
}

// Paired with 0.5 this makes a direction of unit length, as 0.75 + 0.25 = 1, and the dot product
// with a unit normal is exactly one half.
constexpr float sin60 = 0.8660254f;
// At 60 degrees the light is halved, so 0xC86432 becomes 0x643219. Normals of length 2 double that
// back to full strength unless normalising is on. The ambient 0x40 is a quarter, giving 0x32190C.
// The point light is worked out at the corners and interpolated, so the centre gets about 0.96 of
// full strength, 0xC06030; lighting each pixel would give 0xC86432, outside the tolerance of 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlLighting,
    ::testing::Values(
        LightCase{"directional_head_on", true, D3DLIGHT_DIRECTIONAL, {0, 0, 1}, 0, 0, 1, 0xC86432},
        LightCase{
            "directional_at_60_degrees", true, D3DLIGHT_DIRECTIONAL, {0, -sin60, 0.5f}, 0, 0, 1, 0x643219},
        LightCase{"ambient_only", false, D3DLIGHT_DIRECTIONAL, {0, 0, 1}, 0xFF404040, 0, 1, 0x32190C},
        // Lit at the corners, 5 / sqrt(27) of full strength.
        LightCase{"point_at_the_eye", true, D3DLIGHT_POINT, {0, 0, 1}, 0, 0, 1, 0xC06030},
        LightCase{
            "long_normals_unnormalised", true, D3DLIGHT_DIRECTIONAL, {0, -sin60, 0.5f}, 0, 0, 2, 0xC86432},
        LightCase{
            "long_normals_normalised", true, D3DLIGHT_DIRECTIONAL, {0, -sin60, 0.5f}, 0, 1, 2, 0x643219}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, LightsAndMaterialsReadBackAsSet) {
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Phi = 1;
    ASSERT_EQ(device->SetLight(7, &light), D3D_OK);
    D3DLIGHT8 back{};
    ASSERT_EQ(device->GetLight(7, &back), D3D_OK);
    EXPECT_EQ(back.Type, D3DLIGHT_SPOT);
    EXPECT_EQ(back.Phi, 1);
    // Starting from 1 makes the 0 below meaningful: the device must have written it. Setting a
    // light's values does not switch the light on.
    int32_t on = 1;
    ASSERT_EQ(device->GetLightEnable(7, &on), D3D_OK);
    EXPECT_EQ(on, 0);
    // This has to come before light 8 is enabled, since enabling creates it and the read would
    // then succeed.
    EXPECT_LT(device->GetLight(8, &back), 0);
    // Enabling a light never set makes the default light.
    ASSERT_EQ(device->LightEnable(8, 1), D3D_OK);
    ASSERT_EQ(device->GetLight(8, &back), D3D_OK);
    EXPECT_EQ(back.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(back.Direction.z, 1);
}

// Declared ahead because of a circle: StateCase holds a function taking a GlStates pointer, while
// GlStates derives from a template on StateCase.
class GlStates;

// One state changed from its default, one probe of what is drawn.
struct StateCase {
    const char* name;
    // Sets the states and draws, but does not present; the test does that afterwards and then
    // probes pixel (x, y).
    std::function<void(GlStates*, IDirect3DDevice8*)> draw;
    int x, y;
    uint32_t expected;
    // Largest difference allowed in a channel. It is 0 where the result is exact and larger where
    // interpolation or rounding takes part.
    int tolerance;
};

// The using declarations make the fixture's helpers public here, because the free functions and
// lambdas below call them through a pointer from outside the class.
class GlStates : public GlDevice, public ::testing::WithParamInterface<StateCase> {
public:
    using GlDevice::device;
    using GlDevice::screenQuad;
    using GlDevice::screenTexQuad;
    using GlDevice::texture;
    using GlDevice::worldQuad;
};

TEST_P(GlStates, StateHasItsEffect) {
    const StateCase& c = GetParam();
    // The cases do not put back the states they change, so each relies on starting from a device
    // with its default states.
    c.draw(this, device);
    EXPECT_TRUE(rgbNear(at(presented(), c.x, c.y), c.expected, c.tolerance));
}

// Draws a 40 x 40 quad at (10, 10) with a two-texel texture, red then green.
void twoTexelQuad(GlStates* f, IDirect3DDevice8* d, float u1, uint32_t address, uint32_t filter,
                  uint32_t colour = 0xFFFFFFFF) {
    // The quad is 40 pixels wide and u runs from 0 to u1. With u1 = 2, pixel 37 lies at u of about
    // 1.4, in the second repeat: wrapping gives 0.4, the red texel, mirroring gives 0.6, the green
    // one, and clamping holds the green edge.
    IDirect3DTexture8* t = f->texture(2, 1, {0xFFFF0000, 0xFF00FF00});
    d->SetTextureStageState(0, D3DTSS_ADDRESSU, address);
    d->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF0000FF);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    d->SetTexture(0, t);
    f->screenTexQuad({10, 10, 50, 50}, 0, 0, u1, 1, colour);
    d->SetTexture(0, nullptr);
    t->Release();
}

void texturedWith(GlStates* f, IDirect3DDevice8* d, uint32_t texel, uint32_t diffuse,
                  const std::function<void(IDirect3DDevice8*)>& stage) {
    // A single texel makes the texture a constant colour, so the probe measures just the stage's
    // arithmetic on texel and diffuse. The callback runs before the draw and can override any
    // default of the stage.
    IDirect3DTexture8* t = f->texture(1, 1, {texel});
    stage(d);
    d->SetTexture(0, t);
    f->screenTexQuad({10, 10, 50, 50}, 0, 0, 1, 1, diffuse);
    d->SetTexture(0, nullptr);
    t->Release();
}

void perspectiveAt(IDirect3DDevice8* d, float z) {
    // Moves the world origin z units in front of the camera, so a quad drawn at world z 0 has
    // exactly that eye depth.
    const D3DMATRIX world = translation(0, 0, z), view = identity();
    const D3DMATRIX projection = perspective(1.5707964f, static_cast<float>(W) / H, 1, 100);
    d->SetTransform(D3DTS_WORLD, &world);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
}

void specularQuad(IDirect3DDevice8* d, uint32_t enable) {
    d->SetRenderState(D3DRS_SPECULARENABLE, enable);
    // Diffuse and specular use separate channels, so the sum 0x400000 + 0x004040 = 0x404040 shows
    // at once whether the specular colour was added.
    const SpecularVertex v[4] = {{-1, 1, 0.5f, 0xFF400000, 0xFF004040},
                                 {1, 1, 0.5f, 0xFF400000, 0xFF004040},
                                 {1, -1, 0.5f, 0xFF400000, 0xFF004040},
                                 {-1, -1, 0.5f, 0xFF400000, 0xFF004040}};
    d->SetVertexShader(specular_fvf);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SpecularVertex));
}

void mipmappedQuad(GlStates* f, IDirect3DDevice8* d, uint32_t mip) {
    IDirect3DTexture8* t = redOverGreenLevels(f);
    d->SetTextureStageState(0, D3DTSS_MIPFILTER, mip);
    d->SetTexture(0, t);
    // The whole texture is squeezed into 4 by 4 pixels so that it is minified. The mip filter then
    // decides the level: red with none, green from a smaller level with point.
    f->screenTexQuad({10, 10, 14, 14}, 0, 0, 1, 1);
    d->SetTexture(0, nullptr);
    t->Release();
}

// Builds the table while the tests are being registered, before a device exists. The drawing is
// therefore wrapped in lambdas that run later, inside the test, and take the device as an
// argument.
std::vector<StateCase> stateCases() {
    return {
        {"alphatest_rejects",
         [](GlStates* f, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
             d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             // The alpha of 0x40 is not greater than 0x80, so the pixels are dropped and the
             // background stays. The next case lowers the reference to 0x30, and the same quad
             // passes.
             d->SetRenderState(D3DRS_ALPHAREF, 0x80);
             f->screenQuad({10, 10, 30, 30}, 0x40FFFFFF);
         },
         20, 20, clear_blue, 0},
        {"alphatest_passes",
         [](GlStates* f, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
             d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             d->SetRenderState(D3DRS_ALPHAREF, 0x30);
             f->screenQuad({10, 10, 30, 30}, 0x40FFFFFF);
         },
         20, 20, 0xFFFFFF, 0},
        {"wireframe_leaves_the_middle",
         [](GlStates* f, IDirect3DDevice8* d) {
             // Probe (25, 40) lies off the outline and off both diagonals of the quad, so it is
             // empty whichever way the quad is split into triangles.
             d->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
             f->screenQuad({10, 10, 50, 50}, 0xFFFFFFFF);
         },
         25, 40, clear_blue, 0},
        {"solid_fills_the_middle",
         [](GlStates* f, IDirect3DDevice8*) {
             f->screenQuad({10, 10, 50, 50}, 0xFFFFFFFF);
         },
         25, 40, 0xFFFFFF, 0},
        {"flat_shading_takes_the_first_vertex",
         [](GlStates*, IDirect3DDevice8* d) {
             // OpenGL by default takes a flat triangle's colour from its last vertex, Direct3D
             // from the first. Red is the first vertex here, so blue at the probe would mean the
             // OpenGL rule was in force.
             d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
             const ScreenVertex v[3] = {
                 {10, 10, 0, 1, 0xFFFF0000}, {50, 10, 0, 1, 0xFF00FF00}, {10, 50, 0, 1, 0xFF0000FF}};
             d->SetVertexShader(screen_fvf);
             d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));
         },
         30, 15, 0xFF0000, 0},
        {"gouraud_shading_mixes",
         [](GlStates*, IDirect3DDevice8* d) {
             // At (30, 12) green weighs 20 / 40 = 0.5 and blue 2 / 40 = 0.05, which leaves 0.45
             // for red: 0x73800D.
             const ScreenVertex v[3] = {
                 {10, 10, 0, 1, 0xFFFF0000}, {50, 10, 0, 1, 0xFF00FF00}, {10, 50, 0, 1, 0xFF0000FF}};
             d->SetVertexShader(screen_fvf);
             d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));
         },
         30, 12, 0x73800D, 8},
        {"linear_fog_halfway",
         [](GlStates* f, IDirect3DDevice8* d) {
             // The fog factor is (10 - 5) / (10 - 0) = 0.5, an even mix of blue quad and red fog.
             // This needs the distance from the eye; the projected depth of about 0.8 would leave
             // almost no fog.
             perspectiveAt(d, 5);
             d->SetRenderState(D3DRS_FOGENABLE, 1);
             d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
             const float start = 0, end = 10;
             uint32_t bits;
             // Render states are 32-bit integers, so the float's bits are copied over unchanged. A
             // plain cast would convert the number and hand over the integer 10 instead of the
             // bits of 10.0f.
             std::memcpy(&bits, &start, 4);
             d->SetRenderState(D3DRS_FOGSTART, bits);
             std::memcpy(&bits, &end, 4);
             d->SetRenderState(D3DRS_FOGEND, bits);
             d->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
             f->worldQuad(1, 0, 0xFF0000FF);
         },
         40, 30, 0x800080, 4},
        {"fog_off",
         [](GlStates* f, IDirect3DDevice8* d) {
             perspectiveAt(d, 5);
             // A fog mode and colour are set but D3DRS_FOGENABLE is not, so the quad must keep its
             // pure blue.
             d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
             d->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
             f->worldQuad(1, 0, 0xFF0000FF);
         },
         40, 30, 0x0000FF, 0},
        {"lighting_without_lights_is_ambient",
         [](GlStates* f, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_LIGHTING, 1);
             // No light is enabled, so the ambient term alone is left. The green in the vertices
             // must not reach the screen once lighting is on.
             d->SetRenderState(D3DRS_AMBIENT, 0xFF808080);
             f->worldQuad(0.5f, 0.5f, 0xFF00FF00);
         },
         40, 30, 0x808080, 2},
        {"specular_added_when_enabled", [](GlStates*, IDirect3DDevice8* d) { specularQuad(d, 1); }, 40, 30,
         0x404040, 1},
        {"specular_ignored_when_disabled", [](GlStates*, IDirect3DDevice8* d) { specularQuad(d, 0); }, 40, 30,
         0x400000, 1},
        {"wrap_repeats",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 2, D3DTADDRESS_WRAP, D3DTEXF_POINT); }, 37,
         30, 0xFF0000, 0},
        {"clamp_holds_the_edge",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 2, D3DTADDRESS_CLAMP, D3DTEXF_POINT); },
         37, 30, 0x00FF00, 0},
        {"mirror_reflects",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 2, D3DTADDRESS_MIRROR, D3DTEXF_POINT); },
         37, 30, 0x00FF00, 0},
        {"border_colour_outside",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 2, D3DTADDRESS_BORDER, D3DTEXF_POINT); },
         37, 30, 0x0000FF, 0},
        {"point_filter_keeps_texels",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 1, D3DTADDRESS_CLAMP, D3DTEXF_POINT); },
         24, 30, 0xFF0000, 0},
        {"linear_filter_mixes",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 1, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR); },
         24, 30, 0xC04000, 12},
        {"no_mipmaps_without_a_mip_filter",
         [](GlStates* f, IDirect3DDevice8* d) { mipmappedQuad(f, d, D3DTEXF_NONE); }, 11, 11, 0xFF0000, 0},
        {"mip_filter_picks_the_smaller_level",
         [](GlStates* f, IDirect3DDevice8* d) { mipmappedQuad(f, d, D3DTEXF_POINT); }, 11, 11, 0x00FF00, 0},
        {"modulate_by_default",
         [](GlStates* f, IDirect3DDevice8* d) {
             // The empty callback leaves the stage at its defaults, where texel and diffuse are
             // multiplied: 0x80 * 0xFF, 0x80 * 0x80 and 0xFF * 0x00, each over 0xFF, give
             // 0x804000.
             texturedWith(f, d, 0xFF8080FF, 0xFFFF8000, [](IDirect3DDevice8*) {});
         },
         30, 30, 0x804000, 2},
        {"selectarg1_texture",
         [](GlStates* f, IDirect3DDevice8* d) {
             texturedWith(f, d, 0xFF8080FF, 0xFFFF8000, [](IDirect3DDevice8* dd) {
                 dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
             });
         },
         30, 30, 0x8080FF, 1},
        {"selectarg2_diffuse",
         [](GlStates* f, IDirect3DDevice8* d) {
             texturedWith(f, d, 0xFF8080FF, 0xFFFF8000, [](IDirect3DDevice8* dd) {
                 dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                 dd->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
             });
         },
         30, 30, 0xFF8000, 1},
        {"texture_factor_complemented",
         [](GlStates* f, IDirect3DDevice8* d) {
             texturedWith(f, d, 0xFF8080FF, 0xFFFF8000, [](IDirect3DDevice8* dd) {
                 dd->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF40);
                 dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                 // The complement flag inverts each channel of the factor, so 0x00FF40 becomes
                 // 0xFF00BF.
                 dd->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT);
             });
         },
         30, 30, 0xFF00BF, 1},
        {"add",
         [](GlStates* f, IDirect3DDevice8* d) {
             texturedWith(f, d, 0xFF204060, 0xFF101010, [](IDirect3DDevice8* dd) {
                 dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
             });
         },
         30, 30, 0x305070, 1},
        {"alpha_from_the_texture_hides",
         [](GlStates* f, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
             d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
             // The texel is white with zero alpha and the stage's alpha comes from the texture by
             // default, so blending leaves the background untouched.
             texturedWith(f, d, 0x00FFFFFF, 0xFFFFFFFF, [](IDirect3DDevice8*) {});
         },
         30, 30, clear_blue, 0},
        {"alpha_from_the_diffuse_shows",
         [](GlStates* f, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
             d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
             texturedWith(f, d, 0x00FFFFFF, 0xFFFFFFFF, [](IDirect3DDevice8* dd) {
                 // Alpha now comes from the opaque diffuse, while the colour is still white times
                 // white, so the same texture shows in full.
                 dd->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                 dd->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
             });
         },
         30, 30, 0xFFFFFF, 0},
        {"disabled_stage_leaves_the_diffuse",
         [](GlStates* f, IDirect3DDevice8* d) {
             texturedWith(f, d, 0xFF0000FF, 0xFFFF8000, [](IDirect3DDevice8* dd) {
                 // Disabling stage 0 lets the diffuse through unchanged even though a texture is
                 // bound.
                 dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
             });
         },
         30, 30, 0xFF8000, 1},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, GlStates, ::testing::ValuesIn(stateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, StatesHoldUntilChangedAndReadBack) {
    uint32_t value = 0;
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DZB_TRUE)); // the device has a depth buffer
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    clear(clear_blue);
    // The flip between setting and reading shows that presenting does not reset render states.
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DCULL_NONE));
    device->SetTextureStageState(2, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    ASSERT_EQ(device->GetTextureStageState(2, D3DTSS_MAGFILTER, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTEXF_LINEAR));
    // Stage 1 is disabled until something sets it, so texturing ends after stage 0 unless a caller
    // turns on more stages.
    ASSERT_EQ(device->GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTOP_DISABLE));
}

} // namespace gl_test
