// Graphics and the frame: the matrices, layer arithmetic, the tick counter on a
// controlled clock, the device calls of a frame, device creation and failure,
// the camera and screenshots, all against the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/display_settings.h"
#include "app/mainloop.h"
#include "app/startup.h"
#include "console/console_buffer.h"
#include "doubles/device_double.h"
#include "doubles/log_capture.h"
#include "doubles/platform_doubles.h"
#include "graphics/camera.h"
#include "graphics/direct3d.h"
#include "graphics/layers.h"
#include "graphics/screenshot.h"
#include "modules/module_host.h"
#include "orven/matrix.h"

namespace {

// Checks matrix values on their own first, then runs drawFrame, the layers, the camera,
// screenshots and device creation under the WithDevice fixture, which puts shared global state
// back before each test. A fixture test sets the doubles' clock or result codes, calls the
// production function and reads back what it left: strings in doubles::device_calls, console
// lines, or globals such as frame_time. Ticks and frames are counted through countTick and
// countFrame, which a test installs in module_interface. The fixture does not zero those two
// counters, so a test must do that or measure a difference.
void expectMatrix(const D3DMATRIX& m, const std::vector<float>& rows) {
    // The values must number at least 16, as they are indexed unchecked, and run row by row: index
    // 14 is m[3][2], the z translation, which holds the 10 in the camera test.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i / 4][i % 4], rows[i], 1e-5f) << "element " << i / 4 << "," << i % 4;
}

void expectPoint(const Vector3& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-3f);
    EXPECT_NEAR(p.y, y, 1e-3f);
    EXPECT_NEAR(p.z, z, 1e-3f);
}

// The nearest float to pi/2, not the exact value: its cosine is about -4e-8, so turned points land
// close to zero and need a tolerance.
const float half_pi = 1.5707964f;

TEST(Matrices, IdentityViewBeforeAnyInput) {
    Camera fresh;
    expectMatrix(fresh.viewMatrix(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST(Matrices, CameraAtMinusTenMovesPointsAlongZ) {
    Camera at;
    at.setPose({0, 0, -10}, {0, 0, 0});
    // The last row holds the negated eye position, -(-10) = 10, so a point at z 3 comes out at 13.
    expectMatrix(at.viewMatrix(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});
    expectPoint(transformCoord({1, 2, 3}, at.viewMatrix()), 1, 2, 13);
}

TEST(Matrices, YawAndPitchOfHalfPi) {
    // Yaw pi/2 looks along +x: a point on +x lies straight ahead.
    Camera yawed;
    // The second vector gives pitch first and yaw second, while D3DXMatrixRotationYawPitchRoll
    // below takes yaw first.
    yawed.setPose({0, 0, 0}, {0, half_pi, 0});
    expectPoint(transformCoord({5, 0, 0}, yawed.viewMatrix()), 0, 0, 5);
    // Pitch pi/2 looks along -y.
    Camera pitched;
    pitched.setPose({0, 0, 0}, {half_pi, 0, 0});
    expectPoint(transformCoord({0, -5, 0}, pitched.viewMatrix()), 0, 0, 5);
    // The forward row of the rotation: (cos p sin y, -sin p, cos p cos y).
    const D3DMATRIX r = D3DXMatrixRotationYawPitchRoll(0.3f, 0.2f, 0.1f);
    // Roll turns about z before the other two rotations, so it leaves the forward row alone: the
    // 0.1 appears in none of these expectations.
    EXPECT_NEAR(r.m[2][0], std::cos(0.2f) * std::sin(0.3f), 1e-6f);
    EXPECT_NEAR(r.m[2][1], -std::sin(0.2f), 1e-6f);
    EXPECT_NEAR(r.m[2][2], std::cos(0.2f) * std::cos(0.3f), 1e-6f);
}

TEST(Matrices, AxisRotationsTranslationAndScalingMovePointsAsPublished) {
    // Rotations turn clockwise seen from the positive end of their axis.
    const struct {
        const char* what;
        D3DMATRIX m;
        Vector3 from, to;
    } cases[] = {
        {"x by pi/2", D3DXMatrixRotationX(half_pi), {0, 1, 0}, {0, 0, 1}},
        {"y by pi/2", D3DXMatrixRotationY(half_pi), {1, 0, 0}, {0, 0, -1}},
        {"z by pi/2", D3DXMatrixRotationZ(half_pi), {1, 0, 0}, {0, 1, 0}},
        {"translation", D3DXMatrixTranslation(1, -2, 3), {1, 1, 1}, {2, -1, 4}},
        {"scaling", D3DXMatrixScaling(2, 3, -1), {1, 1, 1}, {2, 3, -1}},
        {"scaled, turned, then moved",
         D3DXMatrixScaling(2, 2, 2) * D3DXMatrixRotationY(half_pi) * D3DXMatrixTranslation(0, 0, 10),
         {1, 0, 0},
         {0, 0, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Points are row vectors, so products apply from left to right. In the last case (1,0,0)
        // is scaled to (2,0,0), turned to (0,0,-2) and moved to (0,0,8); the reverse order would
        // give (20,0,-2).
        expectPoint(transformCoord(c.from, c.m), c.to.x, c.to.y, c.to.z);
    }
}

TEST(Matrices, PerspectiveMapsNearAndFarToDepthZeroAndOne) {
    const D3DMATRIX p = D3DXMatrixPerspectiveFovLH(half_pi, 1.3333334f, 1.0f, 5000.0f);
    // The x scale is the y scale of 1 divided by the aspect, 0.75. Depth is (z * 5000/4999 -
    // 5000/4999) / z, the division by w being part of transformCoord: 0 at z 1, and 5000/5000 = 1
    // at z 5000.
    expectMatrix(p, {0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5000.0f / 4999.0f, 1, 0, 0, -5000.0f / 4999.0f, 0});
    expectPoint(transformCoord({0, 0, 1}, p), 0, 0, 0);
    expectPoint(transformCoord({0, 0, 5000}, p), 0, 0, 1);
}

TEST(Matrices, HudViewPutsPixelsOnThePlaneZeroAcrossTheViewport) {
    // The eye stands 240 units from the plane, half the 480 pixel height. With the projection's y
    // scale of 1 the top edge gives 240/240 = 1, and with 0.75 in x the side edge gives 320 * 0.75
    // / 240 = 1.
    const D3DMATRIX view = D3DXMatrixLookAtLH({320, -240, -240}, {320, -240, 0}, {0, 1, 0});
    // Each expected z below is computed from the same product, so only x and y are really tested.
    const D3DMATRIX clip = view * mainProjection();
    // Pixel (px, py) of 640 by 480 lies at (px, -py, 0): its clip x, y span -1..1.
    expectPoint(transformCoord({0, 0, 0}, clip), -1, 1, transformCoord({0, 0, 0}, clip).z);
    expectPoint(transformCoord({640, -480, 0}, clip), 1, -1, transformCoord({640, -480, 0}, clip).z);
    expectPoint(transformCoord({320, -240, 0}, clip), 0, 0, transformCoord({320, -240, 0}, clip).z);
}

class WithDevice : public ::testing::Test {
protected:
    void SetUp() override {
        doubles::reset();
        doubles::resetDevice();
        display_settings = DisplaySettings{};
        console_buffer.clear();
        layers.clear();
        module_host.module_interface = {};
        tics_counter.reset();
        frame_clock = FrameClock{};
        setTicsPaused(false);
        createDirect3D();
        doubles::device_calls.clear();
    }
    void TearDown() override {
        destroyDirect3D();
        tics_counter.reset();
        layers.clear();
        module_host.module_interface = {};
    }
};

TEST_F(WithDevice, LayerArithmeticTruncatesAndKeepsTheFirst) {
    struct Case {
        int width, height;
        float x, y, w, h;
        const char* viewport;
    };
    // Fractions are multiplied by the display size and cut to whole pixels: 0.333 * 800 = 266.4
    // gives 266. Negative results show as unsigned: -0.5 * 640 = -320 prints as 2^32 - 320 =
    // 4294966976, and the smallest signed count prints as 2147483648.
    const Case cases[] = {
        {640, 480, 0, 0, 1, 1, "SetViewport 0 0 640 480 0.000000 1.000000"},
        {640, 480, 0.75f, 0, 0.25f, 0.25f, "SetViewport 480 0 160 120 0.000000 1.000000"},
        {800, 600, 0.333f, 0.5f, 0.333f, 0.5f, "SetViewport 266 300 266 300 0.000000 1.000000"},
        // 266.8 and 599.7 pixels: cut, not rounded.
        {800, 600, 0, 0, 0.3335f, 0.9995f, "SetViewport 0 0 266 599 0.000000 1.000000"},
        // Less than nothing: the negative count's bit pattern, far outside any
        // back buffer; no fraction at all (NaN) gives 0.
        {640, 480, -0.5f, 0, 1, -0.25f, "SetViewport 4294966976 0 640 4294967176 0.000000 1.000000"},
        {640, 480, 0, std::nanf(""), 1, 1, "SetViewport 0 0 640 480 0.000000 1.000000"},
        // Beyond the 32-bit range: the largest signed count, outside any buffer.
        {640, 480, 1e30f, 0, -1e30f, 1, "SetViewport 2147483647 0 2147483648 480 0.000000 1.000000"},
    };
    for (const Case& c : cases) {
        display_settings.width = c.width;
        display_settings.height = c.height;
        // createLayer keeps an existing layer of the same name, so without this every row would
        // test the first row's layer.
        layers.clear();
        doubles::device_calls.clear();
        createLayer("l", c.x, c.y, c.w, c.h, 0, 1);
        createLayer("l", 0.5f, 0.5f, 0.5f, 0.5f, 0, 1); // exists: unchanged
        selectLayer("l");
        selectLayer("L"); // another name: nothing
        // One entry proves three things: the second createLayer replaced nothing, selecting "L"
        // reached no layer, and creating a layer makes no device call.
        EXPECT_EQ(doubles::device_calls, std::vector<std::string>{c.viewport});
    }
    destroyLayer("l");
    // Destroying a name that was never created has to be harmless.
    destroyLayer("never");
    doubles::device_calls.clear();
    selectLayer("l");
    EXPECT_TRUE(doubles::device_calls.empty());
}

int ticks = 0;
int frames = 0;
void countTick() {
    // A schedule that stops advancing calls tick without end: end the test
    // rather than hang it.
    if (++ticks > 1000000) {
        std::fputs("tick called without end\n", stderr);
        std::abort();
    }
}
void countFrame() {
    ++frames;
}

TEST_F(WithDevice, FrameCallsTheDeviceInOrder) {
    createLayer("main", 0, 0, 1, 1, 0, 1);
    createLayer("hud", 0, 0, 1, 1, 0, 0);
    createLayer("console", 0, 0, 1, 1, 0, 1);
    doubles::device_calls.clear();
    frames = 0;
    module_host.module_interface.frame = countFrame;
    doubles::clock_counter = 5;
    drawFrame();
    EXPECT_EQ(frames, 1);
    const std::vector<std::string> expected{
        "SetRenderState 7 1",
        "SetRenderState 137 1",
        "SetRenderState 28 0",
        "SetRenderState 139 " + std::to_string(0xFF303030u),
        "SetRenderState 22 3",
        "SetRenderState 27 1",
        "SetRenderState 19 5",
        "SetRenderState 20 6",
        "SetTextureStageState 0 17 2",
        "SetTextureStageState 0 16 2",
        "Clear 0 3 0x00000040 1 0",
        "BeginScene",
        "SetTransform 2",
        "SetTransform 256",
        "SetTransform 3",
        "SetViewport 0 0 640 480 0.000000 1.000000",
        "SetViewport 0 0 640 480 0.000000 0.000000",
        "SetTransform 2",
        "SetTransform 3",
        "SetViewport 0 0 640 480 0.000000 1.000000",
        "EndScene",
        "Present",
        "SetTexture 0 none",
        "SetTexture 1 none",
        "SetTexture 2 none",
        "SetTexture 3 none",
        "SetTexture 4 none",
        "SetTexture 5 none",
        "SetTexture 6 none",
        "SetTexture 7 none",
    };
    EXPECT_EQ(doubles::device_calls, expected);
}

// Runs frames every `step_ms` milliseconds of the controlled clock for
// `duration_ms`; returns the ticks they ran.
int runFrames(int step_ms, int duration_ms) {
    const int before = ticks;
    // The clock moves before each frame, so runFrames(1000, 1000) draws a single frame one second
    // later. The step must be positive or the loop never ends, and a duration that is no multiple
    // of it is overshot.
    for (int t = 0; t < duration_ms; t += step_ms) {
        doubles::clock_counter += step_ms;
        drawFrame();
    }
    return ticks - before;
}

TEST_F(WithDevice, TicksFollowTheClockNotTheFrames) {
    ticks = 0;
    module_host.module_interface.tick = countTick;
    doubles::clock_counter = 10;
    drawFrame(); // the first frame creates the counter and runs no tick
    EXPECT_EQ(ticks, 0);
    ASSERT_NE(tics_counter, nullptr);

    const int in_three_seconds = runFrames(10, 3000);
    EXPECT_GE(in_three_seconds, 89);
    EXPECT_LE(in_three_seconds, 90);

    // A one-second stall: the next frame runs about 30 ticks back to back.
    EXPECT_NEAR(runFrames(1000, 1000), 30, 1);

    // Paused: frames go on, ticks do not; resuming gives no catch-up.
    setTicsPaused(true);
    EXPECT_EQ(runFrames(10, 2000), 0);
    setTicsPaused(false);
    EXPECT_EQ(runFrames(10, 30), 0);
    EXPECT_NEAR(runFrames(10, 1000), 30, 1);
}

// Uptimes at which the clocks are checked: program start, and 13 and 200 days
// on. Past 2^20 seconds (12 days) a 32-bit float of seconds cannot hold a 30th
// of a second; past 106 days a nanosecond count times 1000 overflows 64 bits.
const int64_t day_ms = 24 * 3600 * 1000;
const int64_t uptimes_ms[] = {0, 13 * day_ms, 200 * day_ms};

// Dividing in double rounds to float only once. 200 days is 17,280,000,000 ms, more than a float
// can hold to the millisecond.
float inSeconds(int64_t milliseconds) {
    return static_cast<float>(static_cast<double>(milliseconds) / 1000);
}

TEST_F(WithDevice, TickScheduleOnTheClock) {
    struct Case {
        const char* what;
        std::vector<int64_t> frames; // ms after the first frame, which creates the counter
        int ticks;
    };
    const Case cases[] = {
        {"none before the first period", {10, 20, 33}, 0},
        {"the first once the clock passes it", {34}, 1},
        {"a tick is not due at its exact time", {100}, 2},
        {"but strictly after it", {100, 101}, 3},
        {"the thirtieth waits at exactly one second", {1000}, 29},
        {"a stall of a second runs them back to back", {1001}, 30},
        {"the count follows the clock, not the frames", {7, 14, 21, 28, 35, 42, 49, 56, 63, 70}, 2},
    };
    module_host.module_interface.tick = countTick;
    for (const int64_t uptime : uptimes_ms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(uptime / day_ms) + " days");
            tics_counter.reset();
            doubles::clock_counter = uptime;
            drawFrame();
            ticks = 0;
            for (const int64_t at : c.frames) {
                doubles::clock_counter = uptime + at;
                drawFrame();
            }
            EXPECT_EQ(ticks, c.ticks);
        }
    }
}

TEST_F(WithDevice, FrameClockAndTicksStayExactAtAnyUptime) {
    module_host.module_interface.tick = countTick;
    for (const int64_t uptime : uptimes_ms) {
        SCOPED_TRACE(std::to_string(uptime / day_ms) + " days");
        tics_counter.reset();
        frame_clock = FrameClock{};
        doubles::clock_counter = uptime + 1234;
        EXPECT_EQ(elapsedMilliseconds(), uptime + 1234);
        EXPECT_DOUBLE_EQ(elapsedSeconds(), static_cast<double>(uptime + 1234) / 1000);

        // The first frame's time is the time since program start.
        drawFrame();
        EXPECT_FLOAT_EQ(frame_clock.frame_time, inSeconds(uptime + 1234));

        // Ten seconds of frames 10 ms apart, from 10 ms after the first frame:
        // every frame_time is 10 ms, every second holds 30 ticks.
        doubles::clock_counter += 10;
        drawFrame();
        ticks = 0;
        for (int second = 1; second <= 10; ++second) {
            const int before = ticks;
            for (int frame = 0; frame < 100; ++frame) {
                const float previous = frame_clock.current_time;
                doubles::clock_counter += 10;
                drawFrame();
                EXPECT_FLOAT_EQ(frame_clock.frame_time, 0.010f);
                EXPECT_EQ(frame_clock.previous_time, previous);
                EXPECT_FLOAT_EQ(frame_clock.current_time, inSeconds(doubles::clock_counter));
            }
            EXPECT_EQ(ticks - before, 30) << "second " << second;
        }
        doubles::clock_counter += 17;
        drawFrame();
        EXPECT_FLOAT_EQ(frame_clock.frame_time, 0.017f);
        doubles::clock_counter += 1;
        drawFrame();
        EXPECT_FLOAT_EQ(frame_clock.frame_time, 0.001f);

        // Paused for two seconds, then a second and 10 ms: 30 ticks, none caught up.
        setTicsPaused(true);
        doubles::clock_counter += 2000;
        drawFrame();
        setTicsPaused(false);
        ticks = 0;
        for (int frame = 0; frame < 101; ++frame) {
            doubles::clock_counter += 10;
            drawFrame();
        }
        EXPECT_EQ(ticks, 30);
    }
}

TEST_F(WithDevice, PauseBeforeTheCounterExistsIsRemembered) {
    ticks = 0;
    module_host.module_interface.tick = countTick;
    setTicsPaused(true); // e.g. from a module's start entry
    doubles::clock_counter = 10;
    drawFrame();
    EXPECT_EQ(runFrames(10, 1000), 0);
    setTicsPaused(false);
    EXPECT_NEAR(runFrames(10, 1000), 30, 1);
}

TEST_F(WithDevice, CameraMouseTurnsOrMovesByFrameTime) {
    Camera cam;
    frame_clock.frame_time = 0.5f;
    auto event = [](uint32_t ofs, int32_t data) {
        return DIDEVICEOBJECTDATA{ofs, static_cast<uint32_t>(data), 0, 0, 0};
    };
    const DIDEVICEOBJECTDATA x = event(0, 4), y = event(4, -2), wheel = event(8, 120);
    cam.handleMouse(&x);
    cam.handleMouse(&y);
    cam.handleMouse(&wheel);
    EXPECT_FLOAT_EQ(cam.yaw, 2.0f);
    EXPECT_FLOAT_EQ(cam.pitch, -1.0f);
    EXPECT_FLOAT_EQ(cam.roll, 60.0f);

    Camera mover;
    const DIDEVICEOBJECTDATA right_down = event(13, 0x80), right_up = event(13, 0), left = event(12, 0x80);
    mover.handleMouse(&left); // other buttons change nothing
    EXPECT_FALSE(mover.rightButtonDown);
    mover.handleMouse(&right_down);
    mover.handleMouse(&x);
    mover.handleMouse(&y);
    expectPoint(mover.position, 2, 1, 0);
    mover.handleMouse(&right_up);
    mover.handleMouse(&x);
    expectPoint(mover.position, 2, 1, 0);
    EXPECT_FLOAT_EQ(mover.yaw, 2.0f);

    frame_clock.frame_time = 0;
    Camera still;
    still.handleMouse(&x);
    still.handleMouse(&right_down);
    EXPECT_FLOAT_EQ(still.yaw, 0.0f);
    EXPECT_TRUE(still.rightButtonDown);
}

TEST_F(WithDevice, SetCameraAppliesViewWorldProjection) {
    setCamera({1, 2, 3}, {0.1f, 0.2f, 0.3f});
    EXPECT_EQ(doubles::device_calls,
              (std::vector<std::string>{"SetTransform 2", "SetTransform 256", "SetTransform 3"}));
    expectPoint(camera.position, 1, 2, 3);
    EXPECT_FLOAT_EQ(camera.yaw, 0.2f);
    // The camera is a global the fixture does not assign, so the default pose is put back here for
    // later tests.
    camera = Camera{};
}

TEST_F(WithDevice, ScreenshotIsTheBackBufferSizeAndReportsFailures) {
    display_settings.width = 800;
    display_settings.height = 600;
    resource_directory = "/shots/";
    ArgList args{"a.bmp"};
    screenshotCommand(&args);
    // The device was created in SetUp with the default settings, so this shows the capture size
    // being taken from display_settings at the time of the command.
    EXPECT_EQ(doubles::last_surface_width, 800u);
    EXPECT_EQ(doubles::last_surface_height, 600u);
    EXPECT_EQ(doubles::last_saved_path, "/shots/a.bmp");

    doubles::front_buffer_result = E_FAIL;
    ArgList second{"b.bmp"};
    screenshotCommand(&second);
    // Reading must succeed again, or the third shot would stop there and never reach the failing
    // save.
    doubles::front_buffer_result = D3D_OK;
    doubles::save_surface_result = E_FAIL;
    ArgList third{"c.bmp"};
    screenshotCommand(&third);
    EXPECT_EQ(console_buffer, (std::vector<std::string>{
                                  "Took screenshot a.bmp",
                                  "Could not take screenshot b.bmp: the screen could not be read",
                                  "Could not take screenshot c.bmp: cannot write /shots/c.bmp",
                              }));
    // This covers the failed shots as well: a surface kept on either error path would raise the
    // count above three.
    EXPECT_EQ(doubles::live_objects,
              3); // the capture surfaces were released; direct3d, device, sprite remain
}

TEST_F(WithDevice, PresentationFollowsTheDisplaySettings) {
    // Presentation values are handed over when the device is created, so each change of settings
    // needs a destroy and a create before it shows.
    destroyDirect3D();
    display_settings.fullscreen = true;
    createDirect3D();
    EXPECT_EQ(doubles::last_presentation.Windowed, 0);
    EXPECT_EQ(doubles::last_presentation.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(doubles::last_presentation.FullScreen_PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(doubles::last_presentation.AutoDepthStencilFormat, D3DFMT_D16);
    destroyDirect3D();
    display_settings = {800, 600, false};
    createDirect3D();
    EXPECT_EQ(doubles::last_presentation.Windowed, 1);
    EXPECT_EQ(doubles::last_presentation.BackBufferWidth, 800u);
    EXPECT_EQ(doubles::last_presentation.BackBufferHeight, 600u);
    EXPECT_EQ(doubles::last_presentation.BackBufferFormat, D3DFMT_X8R8G8B8); // the desktop's
    EXPECT_EQ(doubles::last_presentation.FullScreen_PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
}

TEST_F(WithDevice, MissingSpriteIsNoFailure) {
    destroyDirect3D();
    doubles::create_sprite_result = E_FAIL;
    createDirect3D();
    EXPECT_NE(rendering.device, nullptr);
    EXPECT_EQ(rendering.sprite, nullptr);
    doubles::device_calls.clear();
    destroyDirect3D();
    EXPECT_EQ(doubles::device_calls, (std::vector<std::string>{"device Release", "direct3d Release"}));
    EXPECT_EQ(doubles::live_objects, 0);
}

TEST_F(WithDevice, VerticalSyncIsAskedForWhenTheWishChangesAndAFailureIsLogged) {
    const std::string cannot = "setVerticalSync: the display cannot wait for its vertical retrace";
    struct Step {
        bool wish;
        bool display_can;
        std::vector<std::string> calls;
        std::vector<std::string> log;
    };
    const Step steps[] = {
        {false, true, {}, {}}, // the device's own interval already
        {true, true, {"waitForVerticalRetrace(true)"}, {}},
        {true, true, {}, {}},
        {false, true, {"waitForVerticalRetrace(false)"}, {}},
        {true, false, {"waitForVerticalRetrace(true)"}, {cannot}},
        {true, false, {}, {}}, // said once, not at every frame
        {false, false, {"waitForVerticalRetrace(false)"}, {}},
    };
    doubles::LogCapture log;
    for (size_t i = 0; i < std::size(steps); ++i) {
        doubles::device_calls.clear();
        doubles::retrace_wait_result = steps[i].display_can;
        setVerticalSync(steps[i].wish);
        EXPECT_EQ(doubles::device_calls, steps[i].calls) << "step " << i;
        EXPECT_EQ(log.take(), steps[i].log) << "step " << i;
    }
    // A new device starts at its own interval: the wish is asked of it again.
    setVerticalSync(true);
    destroyDirect3D();
    createDirect3D();
    doubles::device_calls.clear();
    doubles::retrace_wait_result = true;
    setVerticalSync(true);
    EXPECT_EQ(doubles::device_calls, std::vector<std::string>{"waitForVerticalRetrace(true)"});
}

// The frame cap's schedule, in counts of a nanosecond counter.
TEST(FramePacer, FramesAreDueOnAnExactScheduleThatRestartsAfterAStallOrAChange) {
    constexpr int64_t second = 1000000000;
    FramePacer pacer;
    // No cap: every frame at once.
    EXPECT_EQ(pacer.due(0, 5), 5);
    EXPECT_EQ(pacer.due(-3, 7), 7);

    const int64_t start = 1000;
    EXPECT_EQ(pacer.due(60, start), start);
    pacer.frameStarted();
    // Frame n at start + n / 60 s exactly, however the frames fell in between.
    EXPECT_EQ(pacer.due(60, start + 2), start + 16666666);
    for (int n = 1; n < 60; ++n) {
        const int64_t due = pacer.due(60, start + n * second / 60 - 1);
        EXPECT_EQ(due, start + n * second / 60) << "frame " << n;
        pacer.frameStarted();
    }
    EXPECT_EQ(pacer.due(60, start + second - 5), start + second); // no drift after a second
    pacer.frameStarted();

    // Less than a period late: the schedule holds, the next frame comes sooner.
    const int64_t due = pacer.due(60, start + second + 16666666 + 10000000);
    EXPECT_EQ(due, start + second + 16666666);
    pacer.frameStarted();
    // A whole period late or more: the schedule starts again now, no burst.
    const int64_t late = start + 3 * second;
    EXPECT_EQ(pacer.due(60, late), late);
    pacer.frameStarted();
    EXPECT_EQ(pacer.due(60, late + 1), late + 16666666);

    // A new cap starts its own schedule at once.
    EXPECT_EQ(pacer.due(20, late + 2), late + 2);
    pacer.frameStarted();
    EXPECT_EQ(pacer.due(20, late + 3), late + 2 + second / 20);
}

using DeviceDeathTest = WithDevice;

// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST_F(DeviceDeathTest, NoDeviceEndsTheProgramWithStatusOne) {
    destroyDirect3D();
    doubles::create_device_result = E_FAIL;
    // EXPECT_EXIT runs the call in a child process, so the exit does not end this test, and the
    // parent still has no device for the second case.
    EXPECT_EXIT(createDirect3D(), ::testing::ExitedWithCode(1), "");
    doubles::create_device_result = D3D_OK;
    doubles::direct3d_available = false;
    EXPECT_EXIT(createDirect3D(), ::testing::ExitedWithCode(1), "");
    doubles::direct3d_available = true;
    // Both causes of failure are undone first, since here a failed creation would end the test
    // program itself.
    createDirect3D();
}

} // namespace
