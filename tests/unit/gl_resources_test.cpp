// The OpenGL device's resources: vertex and index buffers, textures, textures
// from image files, and the sprite.
#include "tests/unit/gl_device_fixture.h"

namespace gl_test {

struct BufferCase {
    const char* name;
    // True for vertices already in pixels, false for vertices that go through the transforms.
    bool pretransformed;
    // False draws straight from memory with the UP calls.
    bool from_buffers;
    // True draws a list of two triangles through six indices, false a fan of the four corners.
    bool indexed;
};

class GlBuffers : public GlDevice, public ::testing::WithParamInterface<BufferCase> {};

// The same quad, from memory or from vertex and index buffers; the buffers hold
// four vertices of something else first, skipped by the start vertex or the
// base vertex index.
TEST_P(GlBuffers, DrawsTheQuadFromEachSource) {
    const BufferCase& c = GetParam();
    // Direct3D 8 has pixel centres at whole coordinates, so edges at 9.5 and 29.5 cover pixels 10
    // to 29 exactly, the rectangle checked at the end.
    std::vector<ScreenVertex> screen = {{9.5f, 9.5f, 0, 1, 0xFFFFFF00},
                                        {29.5f, 9.5f, 0, 1, 0xFFFFFF00},
                                        {29.5f, 29.5f, 0, 1, 0xFFFFFF00},
                                        {9.5f, 29.5f, 0, 1, 0xFFFFFF00}};
    // The same pixels through identity transforms.
    std::vector<ColourVertex> world;
    // Undoes the viewport's mapping, 40 and 30 being half the picture's sides, with y turned
    // upwards: x 9.5 becomes -0.7625, and (-0.7625 + 1) * 40 is 9.5 again.
    for (const ScreenVertex& v : screen)
        world.push_back({v.x / 40 - 1, 1 - v.y / 30, 0.5f, v.colour});
    const uint32_t stride = c.pretransformed ? sizeof(ScreenVertex) : sizeof(ColourVertex);
    const auto* quad = c.pretransformed ? static_cast<const void*>(screen.data()) : world.data();
    // Both triangles share the diagonal from 0 to 2, as the fan's do, so the indexed and plain
    // draws cover the same pixels.
    const uint16_t list[6] = {0, 1, 2, 0, 2, 3};
    device->SetVertexShader(c.pretransformed ? screen_fvf : colour_fvf);
    if (!c.from_buffers) {
        if (c.indexed)
            ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, list, D3DFMT_INDEX16, quad,
                                                     stride),
                      D3D_OK);
        else
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, stride), D3D_OK);
    } else {
        IDirect3DVertexBuffer8* vb = nullptr;
        // Room for eight vertices: four of filler, then the quad's four.
        ASSERT_EQ(device->CreateVertexBuffer(8 * stride, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb),
                  D3D_OK);
        uint8_t* bytes = nullptr;
        // A size of 0 locks the whole buffer.
        ASSERT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
        // Four bytes of 0x7F make a float of about 3.4e38, so a draw that ignored the start vertex
        // or the base index would miss the quad's pixels.
        std::memset(bytes, 0x7F, 4 * stride); // far outside the picture
        std::memcpy(bytes + 4 * stride, quad, 4 * stride);
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        ASSERT_EQ(device->SetStreamSource(0, vb, stride), D3D_OK);
        if (c.indexed) {
            IDirect3DIndexBuffer8* ib = nullptr;
            ASSERT_EQ(device->CreateIndexBuffer(sizeof list, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib),
                      D3D_OK);
            ASSERT_EQ(ib->Lock(0, sizeof list, &bytes, 0), D3D_OK);
            std::memcpy(bytes, list, sizeof list);
            ASSERT_EQ(ib->Unlock(), D3D_OK);
            // The base of 4 is added to each index, so the list's 0 to 3 read vertices 4 to 7,
            // past the filler.
            ASSERT_EQ(device->SetIndices(ib, 4), D3D_OK);
            ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
            // Five vertices from the base of 4 would be 4 to 8, and the buffer ends at 7. The
            // range given is what counts: the indices themselves stay within the buffer.
            EXPECT_LT(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 5, 0, 2),
                      0);  // past the buffer's end
            ib->Release(); // the device still holds it
        } else {
            ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 4, 2), D3D_OK);
            // A fan of two triangles takes four vertices, here 5 to 8, one past the end.
            EXPECT_LT(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 5, 2), 0);
        }
        vb->Release();
    }
    // The refused draws come before this check too, so they must have left the picture as it was.
    EXPECT_EQ(mismatches(presented(), {10, 10, 30, 30}, 0xFFFFFF00, clear_blue), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlBuffers,
                         ::testing::Values(BufferCase{"screen_memory", true, false, false},
                                           BufferCase{"screen_memory_indexed", true, false, true},
                                           BufferCase{"screen_buffers", true, true, false},
                                           BufferCase{"screen_buffers_indexed", true, true, true},
                                           BufferCase{"world_memory", false, false, false},
                                           BufferCase{"world_memory_indexed", false, false, true},
                                           BufferCase{"world_buffers", false, true, false},
                                           BufferCase{"world_buffers_indexed", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, LockingPartOfATextureChangesThatPartOnly) {
    // 4 x 2 texels, all red; then the middle two of the lower row green.
    IDirect3DTexture8* t = texture(4, 2, std::vector<uint32_t>(8, 0xFFFF0000));
    // Right and bottom are exclusive: columns 1 and 2 of row 1.
    const RECT part{1, 1, 3, 2};
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, &part, 0), D3D_OK);
    // The pitch is that of the whole level, 4 texels of 4 bytes, not of the two texels locked.
    EXPECT_EQ(locked.Pitch, 16);
    // pBits points at the first texel of the locked part, (1, 1), so the indices start from there.
    static_cast<uint32_t*>(locked.pBits)[0] = 0xFF00FF00;
    static_cast<uint32_t*>(locked.pBits)[1] = 0xFF00FF00;
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    // Column 4 is past the texture's width; such a rectangle is refused, not clipped.
    const RECT outside{3, 0, 5, 1};
    EXPECT_LT(t->LockRect(0, &locked, &outside, 0), 0);

    device->SetTexture(0, t);
    ASSERT_EQ(screenTexQuad({0, 0, 4, 2}, 0, 0, 1, 1), D3D_OK);
    device->SetTexture(0, nullptr);
    t->Release();
    const std::vector<uint32_t> pixels = presented();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(at(pixels, x, y), y == 1 && (x == 1 || x == 2) ? 0xFF00FF00u : 0xFFFF0000u)
                << x << "," << y;
}

TEST_F(GlDevice, ANewTextureHoldsZerosInMemoryAndInGl) {
    // A texture of the same size made and dropped first leaves its texels to
    // whatever reuses the memory.
    constexpr uint32_t size = 64;
    texture(size, size, std::vector<uint32_t>(size * size, 0xFFFF0000))->Release();
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    // One texel locked and inked; the rest never touched.
    const RECT one{3, 2, 4, 3};
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, &one, 0), D3D_OK);
    // A part never written reads as zero, even just after the red texture of the same size was
    // dropped.
    EXPECT_EQ(*static_cast<uint32_t*>(locked.pBits), 0u);
    *static_cast<uint32_t*>(locked.pBits) = 0xFF00FF00;
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    int nonzero = 0;
    // Rows are stepped by `size` texels, which relies on a pitch of size * 4 = 256 bytes.
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            nonzero += static_cast<uint32_t*>(locked.pBits)[y * size + x] != 0;
    EXPECT_EQ(nonzero, 1);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);

    // Texel for pixel over the corner: only the inked one shows colour.
    device->SetTexture(0, t);
    // 8 / 64 of the texture over 8 pixels puts one texel on each pixel.
    ASSERT_EQ(screenTexQuad({0, 0, 8, 8}, 0, 0, 8.0f / size, 8.0f / size), D3D_OK);
    device->SetTexture(0, nullptr);
    t->Release();
    const std::vector<uint32_t> pixels = presented();
    // Texels of zero show as black, not as the clear blue: the quad covers this corner, and their
    // alpha of 0 does not let the background through.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(at(pixels, x, y) & 0x00FFFFFF, x == 3 && y == 2 ? 0x0000FF00u : 0u) << x << "," << y;
}

TEST_F(GlDevice, BuffersAndTexturesOutlivingTheDeviceFailCleanly) {
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vb, 16), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, t), D3D_OK);
    // The sprite goes first, so that the count checked below cannot be held up by it. It and the
    // device belong to the fixture; their pointers are nulled so that no dangling one stays
    // behind.
    sprite->Release();
    sprite = nullptr;
    // Bound or not, the resources do not keep the device alive.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    uint8_t* bytes = nullptr;
    // Locking still hands out memory once the device is gone; the failure is reported by Unlock,
    // and the texture below behaves the same way.
    ASSERT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
    EXPECT_LT(vb->Unlock(), 0);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_LT(t->UnlockRect(0), 0);
    // Zero shows that the binding made above no longer holds a reference: the test's was the last.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(t->Release(), 0u);
}

// ---- image files written here ----

void put16(std::string& out, uint32_t v) {
    // Low byte first; bits above the sixteenth are dropped.
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x12345678 is written as 78 56 34 12.
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// High byte first, the order PNG uses for its chunk fields and the zlib checksum.
void put32be(std::string& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0})
        out += static_cast<char>((v >> shift) & 0xFF);
}

// Texels 0xAARRGGBB, top row first.
std::string bmpFile(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
    // Rows are rounded up to a multiple of four bytes: 4 texels take 12 and need no padding, 5
    // take 15 and become 16.
    const uint32_t row = (w * 3 + 3) & ~3u;
    std::string out = "BM";
    // The file's size, a reserved field and the offset of the pixels; then the second header
    // begins with its own size, 40. A positive height means that the bottom row comes first.
    put32(out, 54 + row * h);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, w);
    put32(out, h);
    put16(out, 1);
    put16(out, 24);
    // No compression, and zeros for the image size, the two resolutions and the two palette
    // counts, which an uncompressed 24-bit file may leave unset.
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    // Testing before the decrement lets an unsigned y run from h - 1 down to 0 and stop without
    // wrapping round.
    for (uint32_t y = h; y-- > 0;) {
        for (uint32_t x = 0; x < w; ++x) {
            // The three bytes written are blue, green and red; the alpha is lost, which is why the
            // bmp case has keeps_alpha false.
            const uint32_t c = texels[y * w + x];
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>((c >> 8) & 0xFF);
            out += static_cast<char>((c >> 16) & 0xFF);
        }
        out.append(row - w * 3, '\0');
    }
    return out;
}

// An 18-byte header, zero where not set, then the texels in the order given with no row padding.
// The sides are 16-bit fields, so neither may exceed 65535.
std::string tgaFile(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
    std::string out(18, '\0');
    out[2] = 2; // uncompressed true colour
    out[12] = static_cast<char>(w & 0xFF);
    out[13] = static_cast<char>(w >> 8);
    out[14] = static_cast<char>(h & 0xFF);
    out[15] = static_cast<char>(h >> 8);
    out[16] = 32;
    out[17] = 0x28; // top row first, eight alpha bits
    for (uint32_t c : texels)
        put32(out, c); // BGRA in the file
    return out;
}

// Works bit by bit, lowest first. 0 - (crc & 1) is all ones when the bit about to be shifted out
// is set and zero otherwise, so the polynomial is applied without a branch. The loop reads
// unsigned char, as a negative char would disturb the upper bits.
uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers the type and the data. An empty
// chunk such as IEND therefore has length 0 but still a checksum of its four letters.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string out;
    put32be(out, static_cast<uint32_t>(data.size()));
    out += type + data;
    put32be(out, crc32(type + data));
    return out;
}

// RGBA, 8 bits, one stored (uncompressed) deflate block.
std::string pngFile(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw += '\0'; // no filter
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = texels[y * w + x];
            // Turns 0xAARRGGBB into the bytes red, green, blue, alpha: 0x80FFFFFF is written as FF
            // FF FF 80.
            for (int shift : {16, 8, 0, 24})
                raw += static_cast<char>((c >> shift) & 0xFF);
        }
    }
    std::string z = "\x78\x01";
    z += '\x01';
    // A stored block gives its length and then that length's complement, low byte first. For 4 x 2
    // texels, raw is 2 * (1 + 16) = 34 bytes, so 0x0022 and 0xFFDD. Sixteen bits hold at most
    // 65535 bytes, which limits the image this can write.
    put16(z, static_cast<uint32_t>(raw.size()));
    put16(z, ~static_cast<uint32_t>(raw.size()) & 0xFFFF);
    z += raw;
    // The Adler-32 checksum of the bytes before packing, filter bytes included. b adds up the
    // running values of a, so a must be updated first; it goes out high byte first, unlike the
    // lengths above.
    uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    put32be(z, (b << 16) | a);
    std::string header;
    put32be(header, w);
    put32be(header, h);
    // The length is given because the literal holds zero bytes, at which the string would
    // otherwise end.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", z) +
           pngChunk("IEND", "");
}

struct ImageCase {
    const char* name;
    // Builds the whole file in memory from a width, a height and texels 0xAARRGGBB, top row first.
    std::string (*writer)(uint32_t, uint32_t, const std::vector<uint32_t>&);
    // False when the format stores no alpha; the texture must then load as opaque.
    bool keeps_alpha;
};

class GlImageFile : public GlDevice, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(GlImageFile, TextureLoadsFromTheFileAndDraws) {
    const ImageCase& c = GetParam();
    // No two texels are alike, so one out of place is noticed; the fourth is the one that tells
    // whether alpha survives.
    const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF,
                                          0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    ScratchDirectory dir;
    // The case's name serves as the file's extension too.
    const std::string path = dir.file(std::string("image.") + c.name);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(path, std::ios::binary) << c.writer(4, 2, texels);

    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &t), D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // Without alpha in the file, 0x80FFFFFF is expected back as 0xFFFFFFFF.
            const uint32_t expected = c.keeps_alpha ? texels[y * 4 + x] : texels[y * 4 + x] | 0xFF000000;
            EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x], expected);
        }
    t->UnlockRect(0);

    device->SetTexture(0, t);
    ASSERT_EQ(screenTexQuad({10, 10, 14, 12}, 0, 0, 1, 1), D3D_OK);
    device->SetTexture(0, nullptr);
    t->Release();
    const auto pixels = presented();
    // The half-transparent texel is left out of the picture's check; its value was compared in
    // memory above.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            if (texels[y * 4 + x] >> 24 == 0xFF) {
                EXPECT_TRUE(rgbNear(at(pixels, 10 + x, 10 + y), texels[y * 4 + x], 0)) << x << "," << y;
            }
}

INSTANTIATE_TEST_SUITE_P(Formats, GlImageFile,
                         ::testing::Values(ImageCase{"bmp", bmpFile, false}, ImageCase{"tga", tgaFile, true},
                                           ImageCase{"png", pngFile, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, TextureFromAMissingOrBrokenFileFails) {
    ScratchDirectory dir;
    const std::string broken = dir.file("broken.png");
    std::ofstream(broken, std::ios::binary) << "not an image";
    // Starts as a pointer that is not null, and is never followed, so the check for null shows
    // that the failing call itself clears it.
    IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(this);
    EXPECT_LT(D3DXCreateTextureFromFileA(device, (dir.path + "/missing.png").c_str(), &t), 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_LT(D3DXCreateTextureFromFileA(device, broken.c_str(), &t), 0);
    EXPECT_EQ(t, nullptr);
}

// ---- sprite ----

struct SpriteCase {
    const char* name;
    bool transform; // DrawTransform instead of Draw
    // Used by Draw as they are; the matrix case takes scaling and translation and leaves out the
    // centre.
    D3DXVECTOR2 scaling, centre, translation;
    // In radians, for Draw alone.
    float rotation;
    Rect covered;
};

class GlSprite : public GlDevice, public ::testing::WithParamInterface<SpriteCase> {};

TEST_P(GlSprite, DrawsTheTextureWhereTheTransformPutsIt) {
    const SpriteCase& c = GetParam();
    IDirect3DTexture8* t = texture(8, 4, std::vector<uint32_t>(32, 0xFFFFFF00));
    ASSERT_EQ(sprite->Begin(), D3D_OK);
    if (c.transform) {
        D3DMATRIX m = identity();
        m.m[0][0] = c.scaling.x;
        m.m[1][1] = c.scaling.y;
        // Direct3D multiplies row vectors from the left, so the translation stands in the matrix's
        // last row.
        m.m[3][0] = c.translation.x;
        m.m[3][1] = c.translation.y;
        ASSERT_EQ(sprite->DrawTransform(t, nullptr, &m, 0xFFFFFFFF), D3D_OK);
    } else {
        ASSERT_EQ(sprite->Draw(t, nullptr, &c.scaling, &c.centre, c.rotation, &c.translation, 0xFFFFFFFF),
                  D3D_OK);
    }
    ASSERT_EQ(sprite->End(), D3D_OK);
    t->Release();
    // White as the sprite's colour leaves the texture's yellow unchanged.
    EXPECT_EQ(mismatches(presented(), c.covered, 0xFFFFFF00, clear_blue), 0);
}

// For the quarter turn, 8 x 4 at (20, 20) has its centre at (24, 22); turned about it, the sprite
// is 4 wide and 8 high, so columns 22 to 25 and rows 18 to 25. For the scaled case, 8 * 2 by 4 * 3
// from (4, 4) ends at (20, 16).
INSTANTIATE_TEST_SUITE_P(
    Cases, GlSprite,
    ::testing::Values(
        SpriteCase{"translated", false, {1, 1}, {0, 0}, {20, 12}, 0, {20, 12, 28, 16}},
        SpriteCase{"scaled", false, {2, 3}, {0, 0}, {4, 4}, 0, {4, 4, 20, 16}},
        SpriteCase{
            "quarter_turn_about_the_centre", false, {1, 1}, {4, 2}, {20, 20}, 1.5707964f, {22, 18, 26, 26}},
        SpriteCase{"matrix", true, {2, 1}, {0, 0}, {30, 40}, 0, {30, 40, 46, 44}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, SpriteMapsTexelsOneToOneAndRestoresTheStates) {
    // Each channel changes from texel to texel, so an offset of even one shows: the last, i = 11,
    // is 0xFFDC234D.
    std::vector<uint32_t> texels;
    for (uint32_t i = 0; i < 12; ++i)
        texels.push_back(0xFF000000 | (i * 20) << 16 | (255 - i * 20) << 8 | (i * 7));
    IDirect3DTexture8* t = texture(4, 3, texels);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // With this operation in force the sprite would show its plain colour instead of the texels,
    // so the picture checks that it sets its own, and the getters below that this one comes back.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetVertexShader(colour_fvf);
    const D3DXVECTOR2 at_pixel{33, 7};
    // Outside Begin and End, Draw brackets itself.
    ASSERT_EQ(sprite->Draw(t, nullptr, nullptr, nullptr, 0, &at_pixel, 0xFFFFFFFF), D3D_OK);
    // Half the source, half transparent by colour.
    const RECT right_half{2, 0, 4, 3};
    const D3DXVECTOR2 lower{33, 20};
    ASSERT_EQ(sprite->Begin(), D3D_OK);
    // A second Begin is refused without ending the batch: the Draw and End after it must still
    // succeed.
    EXPECT_LT(sprite->Begin(), 0);
    ASSERT_EQ(sprite->Draw(t, &right_half, nullptr, nullptr, 0, &lower, 0x80FFFFFF), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    t->Release();

    // Read after both ways of drawing, the Draw on its own and the batch, so either one failing to
    // put a state back shows here.
    uint32_t value = 0;
    device->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DZB_TRUE));
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DCULL_CW));
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTOP_SELECTARG2));
    device->GetVertexShader(&value);
    EXPECT_EQ(value, colour_fvf);

    const auto pixels = presented();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(rgbNear(at(pixels, 33 + x, 7 + y), texels[y * 4 + x], 0)) << x << "," << y;
    // The sprite covers columns 33 to 36; the pixels on both sides must be untouched, which
    // catches a smeared or shifted edge.
    EXPECT_EQ(at(pixels, 32, 7), clear_blue);
    EXPECT_EQ(at(pixels, 37, 7), clear_blue);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            // The source rectangle starts at column 2, and that column lands on the sprite's left
            // edge.
            const uint32_t texel = texels[y * 4 + 2 + x];
            // The texel at 128 / 255 over the clear blue's 64 at 127 / 255. For the texel with i =
            // 2, red 40 gives 20, green 215 gives 107 and blue 14 gives 7 + 31 = 38. The divisions
            // round down, hence the tolerance of 2.
            const uint32_t half = (((texel >> 16 & 0xFF) * 128 / 255) << 16) |
                                  (((texel >> 8 & 0xFF) * 128 / 255) << 8) |
                                  ((texel & 0xFF) * 128 / 255 + 64 * 127 / 255);
            EXPECT_TRUE(rgbNear(at(pixels, 33 + x, 20 + y), half, 2)) << x << "," << y;
        }
    // Half the source is two pixels wide, so column 35 is already background.
    EXPECT_EQ(at(pixels, 35, 20), clear_blue);
}

} // namespace gl_test
