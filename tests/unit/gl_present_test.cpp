// The OpenGL device's front buffer: copying it into a surface, saving that as
// a BMP file, the screenshot, and the picture in a window of another size.
#include "tests/unit/gl_device_fixture.h"

namespace gl_test {

// ---- front buffer and BMP files ----

struct FrontCase {
    const char* name;
    uint32_t w, h;
    // Whether GetFrontBuffer must accept a surface of this size; where it is false, a failing
    // result is expected.
    bool works;
};

class GlFrontBuffer : public GlDevice, public ::testing::WithParamInterface<FrontCase> {};

TEST_P(GlFrontBuffer, CopiesOnlyIntoASurfaceOfTheBackBuffersSize) {
    const FrontCase& c = GetParam();
    // A frame is presented first, so that a refusal below comes from the surface's size and not
    // from there being no frame yet.
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface8* surface = nullptr;
    // Making the surface has to succeed in the failing cases too: the size is refused at the copy,
    // not here.
    ASSERT_EQ(device->CreateImageSurface(c.w, c.h, D3DFMT_A8R8G8B8, &surface), D3D_OK);
    const HRESULT result = device->GetFrontBuffer(surface);
    if (c.works) {
        EXPECT_EQ(result, D3D_OK);
    } else {
        // Failure codes have the top bit set and so are negative as HRESULT; which one comes back
        // is left open.
        EXPECT_LT(result, 0);
    }
    surface->Release();
}

// One pixel too narrow and one too tall try each dimension alone, once too small and once too
// large: the copy neither crops nor pads.
INSTANTIATE_TEST_SUITE_P(Cases, GlFrontBuffer,
                         ::testing::Values(FrontCase{"same_size", W, H, true},
                                           FrontCase{"narrower", W - 1, H, false},
                                           FrontCase{"taller", W, H + 1, false},
                                           FrontCase{"screenshot_size", 640, 480, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads four bytes, lowest first; the caller makes sure that at + 3 lies inside the string. The
// cast to uint8_t comes first because char may be signed: a byte of 0x90 would otherwise spread
// ones over the higher bits. The last byte is widened to uint32_t since 0x80 or more shifted by 24
// does not fit an int.
uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

TEST_F(GlDevice, SurfaceSavesAsABmpThatReadsBack) {
    IDirect3DSurface8* surface = nullptr;
    // Five pixels make 15 bytes of colour, not a multiple of four, so the file needs row padding.
    ASSERT_EQ(device->CreateImageSurface(5, 3, D3DFMT_A8R8G8B8, &surface), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    // Red tells the column, green the row, and blue stays 7, so swapped channels or flipped rows
    // show up: x 4, y 2 is 0x7FC8B407. Pitch is in bytes, hence the division by 4.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] =
                0x7F000000 | (x * 50) << 16 | (y * 90) << 8 | 7;
    surface->UnlockRect();
    ScratchDirectory dir;
    const std::string path = dir.file("shot.bmp");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr), D3D_OK);
    // The directories in between do not exist, and the save has to report that instead of making
    // them.
    EXPECT_LT(D3DXSaveSurfaceToFileA((dir.path + "/no/such/dir.bmp").c_str(), D3DXIFF_BMP, surface, nullptr,
                                     nullptr),
              0);
    surface->Release();

    std::ifstream in(path, std::ios::binary);
    const std::string bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The two headers take 14 and 40 bytes. Stopping here on a short or unreadable file keeps the
    // fixed offsets below inside the string.
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    const uint32_t row = 16; // 5 pixels of 3 bytes, padded to 4
    EXPECT_EQ(le32(bmp, 2), 54 + row * 3);
    EXPECT_EQ(bmp.size(), 54 + row * 3);
    // Where the pixels start is taken from the header, so the loop below also checks that this
    // field is right.
    const uint32_t offset = le32(bmp, 10);
    EXPECT_EQ(le32(bmp, 18), 5u);
    EXPECT_EQ(le32(bmp, 22), 3u); // positive: bottom row first
    // Bits per pixel: the surface's alpha of 0x7F is dropped in the file.
    EXPECT_EQ(static_cast<uint8_t>(bmp[28]), 24);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            // With the bottom row first, row y starts 2 - y rows into the data: x 4, y 0 is at
            // offset + 32 + 12. A pixel's bytes are blue, green, red.
            const size_t p = offset + (2 - y) * row + x * 3;
            EXPECT_EQ(static_cast<uint8_t>(bmp[p]), 7);
            EXPECT_EQ(static_cast<uint8_t>(bmp[p + 1]), y * 90);
            EXPECT_EQ(static_cast<uint8_t>(bmp[p + 2]), x * 50);
        }
}

TEST_F(GlDevice, ScreenshotOfThePresentedFrame) {
    // The quad sits in one corner so that a picture flipped either way fails the checks below.
    ASSERT_EQ(screenQuad({0, 0, 10, 10}, 0xFFFF8000), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(device->CreateImageSurface(W, H, D3DFMT_A8R8G8B8, &surface), D3D_OK);
    ASSERT_EQ(device->GetFrontBuffer(surface), D3D_OK);
    ScratchDirectory dir;
    const std::string path = dir.file("frame.bmp");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr), D3D_OK);
    surface->Release();
    std::ifstream in(path, std::ios::binary);
    const std::string bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A row is 80 * 3 = 240 bytes, already a multiple of four, so neither this size nor the lambda
    // below counts padding; a W that is not a multiple of four would need it in both.
    ASSERT_EQ(bmp.size(), 54 + W * 3 * H);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const size_t p = 54 + (H - 1 - y) * W * 3 + x * 3;
        return static_cast<uint32_t>(static_cast<uint8_t>(bmp[p + 2])) << 16 |
               static_cast<uint8_t>(bmp[p + 1]) << 8 | static_cast<uint8_t>(bmp[p]);
    };
    EXPECT_EQ(pixel(0, 0), 0xFF8000u);
    EXPECT_EQ(pixel(9, 9), 0xFF8000u);
    // The quad's right edge is exclusive: column 9 is still orange and column 10 is the clear
    // colour.
    EXPECT_EQ(pixel(10, 9), 0x000040u);
    EXPECT_EQ(pixel(W - 1, H - 1), 0x000040u);
}

// ---- the picture in the window ----

// A window of that size shows the 80 x 60 picture scaled to fit, centred in
// `picture` (top row first), black around it.
struct LetterboxCase {
    const char* name;
    int width, height;
    Rect picture;
};

class GlLetterbox : public GlDevice, public ::testing::WithParamInterface<LetterboxCase> {
protected:
    // GoogleTest runs the constructor before SetUp, so the window's size is in place by the time
    // the fixture sets itself up.
    GlLetterbox() {
        window_width = GetParam().width;
        window_height = GetParam().height;
    }

    // Fills the window's own framebuffer behind the device's back, leaving
    // GL's state as the device had it.
    void fillWindow(D3DCOLOR colour) {
        GLint drawing = 0;
        GLfloat clear_value[4];
        GLboolean mask[4];
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawing);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_value);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // glClear obeys the scissor box and the colour mask; with either left as the device had
        // it, part of the window or a channel could keep its old value.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(channel(colour, 16) / 255.0f, channel(colour, 8) / 255.0f, channel(colour, 0) / 255.0f,
                     1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(clear_value[0], clear_value[1], clear_value[2], clear_value[3]);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawing));
    }

    // The window's framebuffer, 0x00RRGGBB, top row first.
    std::vector<uint32_t> windowPixels() {
        GLint reading = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &reading);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        std::vector<uint32_t> bottom_up(static_cast<size_t>(window_width) * window_height);
        // This format and type put blue in the lowest byte of each 32-bit value, so a pixel reads
        // as 0xAARRGGBB; the mask below drops the alpha.
        glReadPixels(0, 0, window_width, window_height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     bottom_up.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(reading));
        std::vector<uint32_t> pixels;
        // GL's row 0 is the bottom one, so the rows are copied from the last to the first.
        for (int y = window_height - 1; y >= 0; --y)
            for (int x = 0; x < window_width; ++x)
                pixels.push_back(bottom_up[static_cast<size_t>(y) * window_width + x] & 0xFFFFFF);
        return pixels;
    }
};

// The window first holds a colour of its own, which a new framebuffer does not:
// the bars are black because Present made them so.
TEST_P(GlLetterbox, PresentShowsThePictureInBlackBars) {
    const LetterboxCase& c = GetParam();
    // Magenta is neither the bars' black nor the picture's blue, so a pixel that Present leaves
    // alone counts as wrong.
    fillWindow(0xFFFF00FF);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::vector<uint32_t> pixels = windowPixels();
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            // Nothing is drawn in this test, so the picture is the clear colour throughout.
            const uint32_t want = c.picture.contains(x, y) ? clear_blue : 0;
            const uint32_t got = pixels[static_cast<size_t>(y) * c.width + x];
            // The increment is reached for wrong pixels alone: `wrong` counts them all, but just
            // the first four are written out.
            if (got != want && wrong++ < 4)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
        }
    EXPECT_EQ(wrong, 0);
}

// The tighter side sets the scale. For 160 x 100 that is the height, 100 / 60: the width becomes
// 133 of 133.3, the left bar (160 - 133) / 2 = 13, and the picture ends at 146.
INSTANTIATE_TEST_SUITE_P(Cases, GlLetterbox,
                         ::testing::Values(LetterboxCase{"wider", 160, 60, {40, 0, 120, 60}},
                                           LetterboxCase{"taller", 80, 100, {0, 20, 80, 80}},
                                           LetterboxCase{"wider_scaled", 160, 100, {13, 0, 146, 100}},
                                           LetterboxCase{"same_shape_scaled", 160, 120, {0, 0, 160, 120}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace gl_test
