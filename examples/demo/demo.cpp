// Gem Run: the demo game that comes with ORVEN.
//
// Steer the green runner over the field with the arrow keys (or W A S D) and
// pick up the gems; each one scores and plays a chime. The mouse swings the
// camera around the runner, the wheel brings it nearer or farther. P pauses the
// game, F12 opens the console (F12 there gives the keyboard back), Escape quits.
//
// It shows what a module does with ORVEN: it draws lit, textured geometry from
// vertex buffers in "main", a map of the field in a render layer of its own, a
// sprite and text over the scene; it takes the keyboard and the mouse; it plays
// a song and sounds; and it offers console commands and variables:
//   demo_speed (float)  the runner's speed, units a second
//   demo_music (bool)   whether the song plays (takes effect with demo_reset)
//   demo_score (int)    the gems picked up
//   demo_reset          a new round
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <orven/input.h>
#include <orven/matrix.h>
#include <orven/orven_module.h>

namespace {

// The host's services, copied whole in establishInterface before anything else runs; the other
// functions reach ORVEN only through this copy.
HostServices host;
// Both pointers are taken from the host in start and only borrowed: stop releases the textures and
// the vertex buffer, but not these.
IDirect3DDevice8* device = nullptr;
ID3DXSprite* sprite = nullptr;

constexpr float field = 12.0f; // the field spans -field .. field on x and z
constexpr int gem_count = 8;
// The length of one tick as the game counts it: speeds are given per second and multiplied by
// this, so they hold only if the host ticks 30 times a second.
constexpr float tick_seconds = 1.0f / 30.0f;

float demo_speed = 6.0f;
bool demo_music = true;
int32_t demo_score = 0;

// A gem's place on the ground and its angle in radians. The angle also drives the bobbing in
// drawWorld, so the gem needs no height of its own.
struct Gem {
    float x, z, spin;
};

// State shared by the hooks: keyboard and mouse write the held keys, heading and distance, tick
// moves the runner from them, and frame only reads.
struct Game {
    float x = 0, z = 0; // the runner
    float heading = 0;  // where the camera looks from, radians
    float distance = 9; // the camera's distance
    bool left = false, right = false, up = false, down = false;
    bool paused = false;
    float crate_spin = 0;
    std::vector<Gem> gems;
    // The fixed seed gives the same sequence of gem places after each load. reset doesn't seed it
    // anew, so a second round goes on in the sequence and gets other places.
    std::mt19937 random{2002};
} game;

IDirect3DVertexBuffer8* cube_buffer = nullptr;
IDirect3DTexture8* crate_texture = nullptr;
IDirect3DTexture8* runner_texture = nullptr;
IDirect3DTexture8* gem_texture = nullptr;

// The order and types must match the vertex format used in buildCube and drawCube: position,
// normal, one pair of texture coordinates, 32 bytes in all.
struct MeshVertex {
    float x, y, z, nx, ny, nz, u, v;
};
struct LineVertex {
    float x, y, z;
    D3DCOLOR colour;
};

// ---- sound: the chime and the song are written once as WAV files ------------

void writeWav(const std::string& path, const std::vector<int16_t>& samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return;
    const uint32_t rate = 22050, bytes = static_cast<uint32_t>(samples.size() * 2);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    std::fwrite("RIFF", 1, 4, file);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    // The format chunk: its size, PCM, one channel, samples a second, bytes a second, bytes per
    // sample frame, bits per sample. The numbers go out in the machine's byte order, which must be
    // little-endian for WAV.
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    std::fwrite("data", 1, 4, file);
    u32(bytes);
    std::fwrite(samples.data(), 2, samples.size(), file);
    std::fclose(file);
}

// Strings the notes together, each a sine with a weaker octave above it. Time starts at 0 for each
// note, so each begins at a wave value of zero. A note of 0.25 s gives 5512 samples; the song's
// twelve make about three seconds.
std::vector<int16_t> tone(const std::vector<float>& notes, float note_seconds, float volume) {
    std::vector<int16_t> samples;
    const float rate = 22050;
    for (float frequency : notes) {
        const int count = static_cast<int>(note_seconds * rate);
        for (int i = 0; i < count; ++i) {
            const float t = i / rate;
            // Falls from 1 to about 0.018 (e to the -4) over the note, whatever its length, so the
            // jump to the next note is small.
            const float envelope = std::exp(-4.0f * t / note_seconds);
            const float wave =
                std::sin(6.2831853f * frequency * t) + 0.3f * std::sin(12.566371f * frequency * t);
            // The wave stays below 1.3, so at volume 0.8 the peak is under 20800 and fits 16 bits.
            // A volume above about 1.26 could overflow the cast.
            samples.push_back(static_cast<int16_t>(volume * envelope * wave * 20000));
        }
    }
    return samples;
}

void writeSounds() {
    // The song stands for both files, as it is written last. To have changed notes written, delete
    // demo_song.wav first.
    std::FILE* existing = std::fopen("demo_song.wav", "rb");
    if (existing != nullptr) {
        std::fclose(existing);
        return;
    }
    writeWav("demo_chime.wav", tone({880, 1320}, 0.09f, 0.8f));
    writeWav("demo_song.wav",
             tone({220, 277, 330, 440, 330, 277, 247, 294, 370, 494, 370, 294}, 0.25f, 0.4f));
}

// ---- drawing -------------------------------------------------------------

IDirect3DTexture8* makeTexture(D3DCOLOR a, D3DCOLOR b, int cells) {
    IDirect3DTexture8* texture = nullptr;
    if (device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture) < 0)
        return nullptr;
    D3DLOCKED_RECT locked{};
    if (texture->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
        const int cell = 64 / cells;
        for (int y = 0; y < 64; ++y) {
            // Pitch is in bytes and may be more than the 256 a row needs, so each row is found
            // from it.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 64; ++x) {
                const bool edge = x % cell == 0 || y % cell == 0;
                row[x] = edge ? 0xFF202020 : (((x / cell + y / cell) % 2) != 0 ? a : b);
            }
        }
        texture->UnlockRect(0);
    }
    return texture;
}

// Builds a cube from -1 to 1 as 36 vertices: six faces of two triangles, corners not shared
// because each face needs its own normal and texture coordinates. A corner is the normal plus or
// minus two axes along the face: normal (0, 0, -1) with corner (-1, 1) gives (-1, 1, -1) and
// texture coordinates (0, 0).
void buildCube() {
    static const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    static const float corners[6][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, 1}, {1, -1}, {-1, -1}};
    std::vector<MeshVertex> vertices;
    for (const auto& n : normals) {
        const float t1[3] = {n[0] != 0 ? 0.0f : 1.0f, 0, n[0] != 0 ? 1.0f : 0.0f};
        const float t2[3] = {0, n[1] != 0 ? 0.0f : 1.0f, n[1] != 0 ? 1.0f : 0.0f};
        for (const auto& c : corners)
            vertices.push_back({n[0] + c[0] * t1[0] + c[1] * t2[0], n[1] + c[0] * t1[1] + c[1] * t2[1],
                                n[2] + c[0] * t1[2] + c[1] * t2[2], n[0], n[1], n[2], (c[0] + 1) / 2,
                                (1 - c[1]) / 2});
    }
    const auto size = static_cast<uint32_t>(vertices.size() * sizeof(MeshVertex));
    if (device->CreateVertexBuffer(size, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, D3DPOOL_MANAGED,
                                   &cube_buffer) < 0)
        return;
    uint8_t* data = nullptr;
    if (cube_buffer->Lock(0, size, &data, 0) == D3D_OK) {
        std::copy(reinterpret_cast<const uint8_t*>(vertices.data()),
                  reinterpret_cast<const uint8_t*>(vertices.data()) + size, data);
        cube_buffer->Unlock();
    }
}

// Vectors are rows here, so the product applies left to right: scale, turn about the cube's own
// centre, then move. As the cube is 2 wide, scale is half the side drawn.
D3DMATRIX placed(float x, float y, float z, float scale, float yaw) {
    return D3DXMatrixScaling(scale, scale, scale) * D3DXMatrixRotationY(yaw) * D3DXMatrixTranslation(x, y, z);
}

// A null texture is passed on and draws the cube untextured; without the vertex buffer nothing is
// drawn. The 12 counts triangles, not vertices.
void drawCube(const D3DMATRIX& world, IDirect3DTexture8* texture) {
    if (cube_buffer == nullptr)
        return;
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTexture(0, texture);
    device->SetStreamSource(0, cube_buffer, sizeof(MeshVertex));
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 12);
}

void drawGrid() {
    std::vector<LineVertex> lines;
    for (int i = -static_cast<int>(field); i <= static_cast<int>(field); i += 2) {
        const float f = static_cast<float>(i);
        const D3DCOLOR colour = i == 0 ? 0xFF5090FF : 0xFF305070;
        lines.push_back({f, 0, -field, colour});
        lines.push_back({f, 0, field, colour});
        lines.push_back({-field, 0, f, colour});
        lines.push_back({field, 0, f, colour});
    }
    D3DMATRIX identity = placed(0, 0, 0, 1, 0);
    device->SetTransform(D3DTS_WORLD, &identity);
    // The lines have colours but no normals, so lighting is off while they are drawn and on again
    // afterwards for the cubes.
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTexture(0, nullptr);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<uint32_t>(lines.size() / 2), lines.data(),
                            sizeof(LineVertex));
    device->SetRenderState(D3DRS_LIGHTING, 1);
}

void setLighting() {
    D3DMATERIAL8 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    D3DLIGHT8 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = {1.0f, 0.95f, 0.85f, 1};
    sun.Direction = {-0.4f, -1.0f, 0.6f};
    device->SetMaterial(&material);
    device->SetLight(0, &sun);
    device->LightEnable(0, 1);
}

void drawWorld() {
    setLighting();
    drawGrid();
    drawCube(placed(0, 1.5f, 0, 1.5f, game.crate_spin), crate_texture);
    drawCube(placed(game.x, 0.5f, game.z, 0.5f, game.heading), runner_texture);
    for (const Gem& gem : game.gems)
        drawCube(placed(gem.x, 0.6f + 0.2f * std::sin(gem.spin * 2), gem.z, 0.3f, gem.spin), gem_texture);
}

// Puts the eye behind the runner, against the direction tick calls forward. The height is 0.55 of
// the distance, and a pitch of 0.5 is close to its arc tangent, so the runner stays near the
// middle of the view at any zoom.
void followCamera() {
    const float eye_x = game.x - std::sin(game.heading) * game.distance;
    const float eye_z = game.z - std::cos(game.heading) * game.distance;
    const float pitch = 0.5f;
    host.setCamera({eye_x, game.distance * 0.55f, eye_z}, {pitch, game.heading, 0});
}

void drawMap() {
    // The same world from straight above, in a corner layer of its own.
    host.selectLayer("minimap");
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101820, 1.0f, 0);
    host.setCamera({0, 17, 0}, {1.5707964f, 0, 0});
    drawWorld();
    host.selectLayer("main");
}

void drawHud() {
    char line[96];
    std::snprintf(line, sizeof line, "GEM RUN   score %d%s", demo_score, game.paused ? "   (paused: P)" : "");
    host.drawText(line, 44, 28, 0xFFFFFFFF);
    host.drawText("arrows or WASD run, mouse looks, wheel zooms, F12 console, Esc quits", 12, 48, 0xC0A0C0FF);
    if (sprite != nullptr && gem_texture != nullptr) {
        // 64 texels times 0.375 make an icon 24 pixels wide, from x 12 to 36, just left of the
        // score text at 44.
        const D3DXVECTOR2 scale{0.375f, 0.375f}, at{12, 24};
        sprite->Begin();
        sprite->Draw(gem_texture, nullptr, &scale, nullptr, 0, &at, 0xFFFFFFFF);
        sprite->End();
    }
}

void frame() {
    followCamera();
    drawWorld();
    drawMap();
    // drawMap set the overhead camera last, so the runner's view is set again before the HUD.
    followCamera();
    drawHud();
}

// ---- the game --------------------------------------------------------------

void placeGem(Gem& gem) {
    std::uniform_real_distribution<float> where(-field + 1, field - 1);
    // Draws again until the gem is at least 3 from the centre, outside the circle of 2.2 that tick
    // keeps the runner out of, so each gem can be reached.
    do {
        gem.x = where(game.random);
        gem.z = where(game.random);
    } while (gem.x * gem.x + gem.z * gem.z < 9); // not inside the crate
}

// Serves both as the handler of demo_reset and as a plain call from start. Pause, zoom and held
// keys are kept; the new runner position lies outside the crate's circle.
void reset(ArgList* = nullptr) {
    game.x = 0, game.z = -6, game.heading = 0;
    demo_score = 0;
    game.gems.assign(gem_count, Gem{0, 0, 0});
    for (Gem& gem : game.gems)
        placeGem(gem);
    if (demo_music)
        host.playSong("demo_song.wav");
    else
        host.stopSong();
}

void tick() {
    if (game.paused)
        return;
    game.crate_spin += 0.5f * tick_seconds;
    for (Gem& gem : game.gems)
        gem.spin += 2.0f * tick_seconds;
    const float forward = (game.up ? 1.0f : 0.0f) - (game.down ? 1.0f : 0.0f);
    const float sideways = (game.right ? 1.0f : 0.0f) - (game.left ? 1.0f : 0.0f);
    const float step = demo_speed * tick_seconds;
    // Forward is (sin, cos) of the heading and right is (cos, -sin): at heading 0 the up key moves
    // along +z and the right key along +x. Opposite keys cancel out. At speed 6 a step is 0.2.
    const float s = std::sin(game.heading), c = std::cos(game.heading);
    float x = game.x + (forward * s + sideways * c) * step;
    float z = game.z + (forward * c - sideways * s) * step;
    x = std::fmax(-field, std::fmin(field, x));
    z = std::fmax(-field, std::fmin(field, z));
    // The crate turns, so a circle is tested: its corners reach 1.5 times the root of 2, about
    // 2.12. A step into the circle is dropped whole, both coordinates together.
    if (x * x + z * z >= 2.2f * 2.2f) // the crate stands in the way
        game.x = x, game.z = z;
    for (Gem& gem : game.gems) {
        const float dx = gem.x - game.x, dz = gem.z - game.z;
        if (dx * dx + dz * dz < 0.8f * 0.8f) {
            ++demo_score;
            host.playSound("demo_chime.wav");
            // The gem is moved, not removed, so the list keeps its length while the loop runs over
            // it.
            placeGem(gem);
        }
    }
}

void keyboard(const DIDEVICEOBJECTDATA* event) {
    // DirectInput sets the high bit on a press and clears it on a release. The movement keys need
    // both; pause, console and quit act on the press alone.
    const bool down = (event->dwData & 0x80) != 0;
    switch (event->dwOfs) {
    case DIK_LEFT:
    case DIK_A:
        game.left = down;
        break;
    case DIK_RIGHT:
    case DIK_D:
        game.right = down;
        break;
    case DIK_UP:
    case DIK_W:
        game.up = down;
        break;
    case DIK_DOWN:
    case DIK_S:
        game.down = down;
        break;
    case DIK_P:
        // The game's own pause: the host's ticks go on, and with them the keys
        // (P again, F12, Escape), which are read only on ticks.
        if (down)
            game.paused = !game.paused;
        break;
    case DIK_F12:
        if (down) {
            // The console takes the keyboard: nothing stays held meanwhile.
            game.left = game.right = game.up = game.down = false;
            host.openConsole();
        }
        break;
    case DIK_ESCAPE:
        if (down)
            host.consoleExecute("quit");
        break;
    default:
        break;
    }
}

void mouse(const DIDEVICEOBJECTDATA* event) {
    // The movement is signed but arrives in an unsigned field: -3 comes as 4294967293, so it must
    // pass through int32_t before it becomes a float. 200 counts sideways turn the camera by one
    // radian, and a wheel notch of 120 changes the distance by 1, within 4 to 20.
    const auto delta = static_cast<float>(static_cast<int32_t>(event->dwData));
    if (event->dwOfs == DIMOFS_X)
        game.heading += delta * 0.005f;
    else if (event->dwOfs == DIMOFS_Z)
        game.distance = std::fmax(4.0f, std::fmin(20.0f, game.distance - delta / 120.0f));
}

// The order matters: the device must be set before the cube and textures are made, and the sounds
// written before reset plays the song. The console gets pointers to the globals, so they must stay
// registered no longer than the module is loaded.
void start() {
    device = host.device;
    sprite = host.sprite;
    writeSounds();
    buildCube();
    crate_texture = makeTexture(0xFFC08040, 0xFF905820, 4);
    runner_texture = makeTexture(0xFF40E060, 0xFF20A040, 2);
    gem_texture = makeTexture(0xFFFFE040, 0xFFFF9020, 2);
    host.createLayer("minimap", 0.75f, 0.0f, 0.25f, 0.25f, 0.0f, 1.0f);
    host.registerFloat("demo_speed", &demo_speed);
    host.registerBool("demo_music", &demo_music);
    host.registerInt("demo_score", &demo_score);
    host.registerCommand("demo_reset", reset);
    host.consolePrint("Gem Run: pick up the gems. F12 opens the console, Esc quits.");
    reset();
}

// Takes back what start gave the host, then releases the module's own graphics objects. The
// pointers are cleared so that drawCube and drawHud find null, not released objects.
void stop() {
    host.stopSong();
    host.destroyLayer("minimap");
    host.unregisterCommand("demo_reset");
    for (const char* name : {"demo_speed", "demo_music", "demo_score"})
        host.unregisterVariable(name);
    for (IDirect3DTexture8* texture : {crate_texture, runner_texture, gem_texture})
        if (texture != nullptr)
            texture->Release();
    crate_texture = runner_texture = gem_texture = nullptr;
    if (cube_buffer != nullptr)
        cube_buffer->Release();
    cube_buffer = nullptr;
}

} // namespace

// Only copies the services and hands over the hooks; device work and registrations wait for start.
extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.frame = frame;
    module.tick = tick;
    module.stop = stop;
    module.keyboardHook = keyboard;
    module.mouseHook = mouse;
    return module;
}
