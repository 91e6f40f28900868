/* Quad: a game module written in C.
 *
 * It draws a textured quad in screen pixels, a line of text under it, and
 * offers a console command and two variables:
 *   quad_size (int)      the quad's side in pixels
 *   quad_label (String)  the text under the quad
 *   quad_chime [file]    plays a sound file, by default the module's chime
 *                        (quad_chime.wav, written at start)
 *
 * Built with the compiler alone:
 *   cc $(pkg-config --cflags orven) $(pkg-config --variable=module_flags orven) quad.c -o quad.so
 * or with orven_add_module(quad quad.c) in CMake; then `orven load ./quad.so`.
 */
#include <stdio.h>
#include <string.h>

#include <orven/orven_module.h>

static HostServices host;
static IDirect3DTexture8* texture;
static int32_t quad_size = 128;
static String* quad_label;

enum { quad_x = 64, quad_y = 64 };

/* A pre-transformed vertex with its colour and one pair of texture coordinates. */
typedef struct QuadVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
} QuadVertex;
static const uint32_t quad_fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

/* Two by two texels: red and green above, blue and white below. */
static void makeTexture(void) {
    static const uint32_t texels[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
    D3DLOCKED_RECT locked;
    if (IDirect3DDevice8_CreateTexture(host.device, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture) <
        0)
        return;
    if (IDirect3DTexture8_LockRect(texture, 0, &locked, NULL, 0) < 0)
        return;
    for (int row = 0; row < 2; ++row)
        memcpy((uint8_t*)locked.pBits + row * locked.Pitch, texels[row], sizeof texels[row]);
    IDirect3DTexture8_UnlockRect(texture, 0);
}

/* A short tone as a 16-bit mono WAV file. */
static void writeChime(const char* file_name) {
    enum { rate = 22050, samples = rate / 10 };
    static int16_t wave[samples];
    for (int i = 0; i < samples; ++i)
        wave[i] = (int16_t)((i / 25 % 2 ? 1 : -1) * 8000 * (samples - i) / samples); /* 441 Hz */
    const uint32_t data = sizeof wave;
    const uint32_t header[] = {0x46464952, 36 + data, 0x45564157,      0x20746D66, 16,  1 | (1u << 16),
                               rate,       rate * 2,  2 | (16u << 16), 0x61746164, data};
    FILE* file = fopen(file_name, "wb");
    if (file == NULL)
        return;
    fwrite(header, sizeof header, 1, file);
    fwrite(wave, sizeof wave, 1, file);
    fclose(file);
}

static void chime(ArgList* args) {
    const char* file_name = orvenArgCount(args) > 0 ? orvenArgText(args, 0) : "quad_chime.wav";
    char line[256];
    snprintf(line, sizeof line, "quad: playing %s", file_name);
    host.consolePrint(line);
    host.playSound(file_name);
}

static void start(void) {
    makeTexture();
    writeChime("quad_chime.wav");
    quad_label = orvenStringCreate("written in C");
    host.registerInt("quad_size", &quad_size);
    host.registerString("quad_label", quad_label);
    host.registerCommand("quad_chime", chime);
    host.consolePrint("quad: ready");
}

static void frame(void) {
    IDirect3DDevice8* device = host.device;
    const float left = quad_x - 0.5f, top = quad_y - 0.5f;
    const float right = left + (float)quad_size, bottom = top + (float)quad_size;
    const QuadVertex quad[4] = {
        {left, top, 0, 1, 0xFFFFFFFF, 0, 0},
        {right, top, 0, 1, 0xFFFFFFFF, 1, 0},
        {left, bottom, 0, 1, 0xFFFFFFFF, 0, 1},
        {right, bottom, 0, 1, 0xFFFFFFFF, 1, 1},
    };
    if (texture != NULL) {
        /* Each texel a square of its own: no filtering between them. */
        IDirect3DDevice8_SetTexture(device, 0, (IDirect3DBaseTexture8*)texture);
        IDirect3DDevice8_SetTextureStageState(device, 0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
        IDirect3DDevice8_SetVertexShader(device, quad_fvf);
        IDirect3DDevice8_DrawPrimitiveUP(device, D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
        IDirect3DDevice8_SetTextureStageState(device, 0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        IDirect3DDevice8_SetTexture(device, 0, NULL);
    }
    host.drawText(orvenStringText(quad_label), quad_x, quad_y + quad_size + 8, 0xFFFFFFFF);
}

static void stop(void) {
    host.unregisterCommand("quad_chime");
    host.unregisterVariable("quad_size");
    host.unregisterVariable("quad_label");
    orvenStringDestroy(quad_label);
    quad_label = NULL;
    if (texture != NULL)
        IDirect3DTexture8_Release(texture);
    texture = NULL;
}

ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
    ModuleInterface module = {0};
    host = *services;
    module.start = start;
    module.frame = frame;
    module.stop = stop;
    return module;
}
