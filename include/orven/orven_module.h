// orven_module.h: the one header a game module includes.
//
// A module is a shared library that exports `establishInterface`. When the host
// loads it (console command `load`, or the command line), it calls
// `establishInterface` with the address of its `HostServices` table and keeps the
// `ModuleInterface` returned. The host then calls `start` once, `frame` on every
// drawn frame (with the "main" render layer selected), `tick` 30 times a second
// after that tick's input was delivered, `stop` once before the library is
// released, and the two hooks for every keyboard and mouse event they receive.
//
// Rules a module keeps:
//  - Build with the host's compiler and standard library, through the CMake
//    function orven_add_module(): std::string and ArgList cross the boundary.
//  - Copy the entries it needs during `establishInterface` or `start`: the table
//    itself is a temporary of the loader.
//  - Call host services only from inside its own entries and handlers, on the
//    host's thread.
//  - Every entry of ModuleInterface may be null; the host calls only those set.
//
// Minimal module:
//     #include "orven_module.h"
//     static HostServices host;
//     static void start() { host.consolePrint("hello from the module"); }
//     extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
//         host = *services;
//         ModuleInterface module{};
//         module.start = start;
//         return module;
//     }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orven/device.h"

// The host's text string type; String console variables and command arguments
// are objects of this type.
using String = std::string;

// The words of a command line after the command word.
using ArgList = std::vector<String>;

// A console command's handler: receives the words after the command word. The
// list belongs to the host and is destroyed when the handler returns.
using CommandHandler = void (*)(ArgList* args);

// One buffered keyboard or mouse event.
//  keyboard: dwOfs is the key's scan code (DIK_ values); bit 0x80 of dwData is set
//            for a press and clear for a release.
//  mouse:    dwOfs 0, 4, 8 are the X, Y and wheel axes, dwData the signed relative
//            movement (120 per wheel notch); dwOfs 12 to 19 are buttons 0 to 7,
//            bit 0x80 of dwData set while the button is down.
struct DIDEVICEOBJECTDATA {
    uint32_t dwOfs;
    uint32_t dwData;
    uint32_t dwTimeStamp; // milliseconds
    uint32_t dwSequence;
    uintptr_t uAppData; // not used
};
// Four 32-bit fields and one pointer-sized one: 20 bytes on a 32-bit system.
static_assert(offsetof(DIDEVICEOBJECTDATA, dwSequence) == 12 && offsetof(DIDEVICEOBJECTDATA, uAppData) == 16,
              "DIDEVICEOBJECTDATA keeps its field offsets");
static_assert(sizeof(DIDEVICEOBJECTDATA) == (sizeof(void*) == 4 ? 20 : 24),
              "DIDEVICEOBJECTDATA keeps its size");

using InputEventHandler = void (*)(const DIDEVICEOBJECTDATA* event);

struct Vector3 {
    float x, y, z;
};

// 0xAARRGGBB
using D3DCOLOR = uint32_t;

// The host's services, in this order; a module copies the entries it uses.
struct HostServices {
    void (*openConsole)();
    void (*closeConsole)();
    void (*registerCommand)(const char* name, CommandHandler handler);
    void (*unregisterCommand)(const char* name);
    void (*registerBool)(const char* name, bool* storage);
    void (*registerShort)(const char* name, int16_t* storage);
    void (*registerInt)(const char* name, int32_t* storage);
    void (*registerFloat)(const char* name, float* storage);
    void (*registerString)(const char* name, String* storage);
    void (*unregisterVariable)(const char* name);
    void (*consolePrint)(const char* line);
    void (*consoleExecute)(const char* line);
    void (*playFile)(const char* file_name);
    bool (*loadAudioFile)(const char* file_name);
    int32_t (*clearAudioCache)();
    void (*playSound)(const char* file_name);
    void (*playSong)(const char* file_name);
    int32_t (*stopSong)();
    void (*setCamera)(Vector3 position, Vector3 angles); // angles: pitch, yaw, roll
    InputEventHandler cameraMouseHandler;
    int32_t (*drawText)(const char* text, int32_t x, int32_t y, D3DCOLOR colour);
    IDirect3DDevice8* device; // valid until the module's stop entry has returned
    ID3DXSprite* sprite;      // null when the host could not create one
    void (*createLayer)(const char* name, float x, float y, float width, float height, float min_z,
                        float max_z);
    void (*selectLayer)(const char* name);
    void (*destroyLayer)(const char* name);
    void (*setTicsPaused)(bool paused);
};
static_assert(sizeof(HostServices) == 27 * sizeof(void*), "HostServices holds 27 pointer-sized entries");

// The module's entry points, each of which may be null.
struct ModuleInterface {
    void (*start)();
    void (*frame)();
    void (*tick)();
    void (*stop)();
    InputEventHandler keyboardHook;
    InputEventHandler mouseHook;
};
static_assert(sizeof(ModuleInterface) == 6 * sizeof(void*), "ModuleInterface holds six entries");

#define ORVEN_EXPORT __attribute__((visibility("default")))

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services);
