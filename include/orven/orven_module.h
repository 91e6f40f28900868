// orven/orven_module.h: the one header a game module includes, in C or C++.
//
// A module is a shared library that exports `establishInterface`. When the host
// loads it (console command `load`, or the command line), it calls
// `establishInterface` with the address of its `HostServices` table and keeps the
// `ModuleInterface` returned. The host then calls `start` once, `frame` on every
// drawn frame (with the "main" render layer selected), `tick` 30 times a second
// after that tick's input was delivered, `stop` once before the library is
// released, and the two hooks for every keyboard and mouse event they receive.
// docs/modules.md says what each service does, in which units, and when.
//
// Rules a module keeps:
//  - Build through the CMake function orven_add_module() (find_package(orven)),
//    or with the flags docs/modules.md gives. A C++ module is built with the
//    host's compiler and standard library: std::string and ArgList cross the
//    boundary. A C module sees them as opaque types and reaches them through
//    the orvenArg and orvenString functions below.
//  - Copy the entries it needs during `establishInterface` or `start`: the table
//    itself is a temporary of the loader.
//  - Call host services only from inside its own entries and handlers, on the
//    host's thread.
//  - Let no exception out of an entry, hook or command handler.
//  - Every entry of ModuleInterface may be null; the host calls only those set.
//
// Minimal module (C++; in C, `ModuleInterface module = {0};` and no extern "C"):
//     #include <orven/orven_module.h>
//     static HostServices host;
//     static void start() { host.consolePrint("hello from the module"); }
//     extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
//         host = *services;
//         ModuleInterface module{};
//         module.start = start;
//         return module;
//     }
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <vector>
#else
#include <stdbool.h>
#endif

#include "orven/device.h"
#include "orven/extensions.h"
#include "orven/input.h"
#include "orven/interface.h"
#include "orven/version.h"

#ifdef __cplusplus
// The host's text string type; String console variables and command arguments
// are objects of this type.
using String = std::string;

// The words of a command line after the command word.
using ArgList = std::vector<String>;
#else
// The same objects, opaque to C: only their addresses cross the boundary.
typedef struct String String;
typedef struct ArgList ArgList;
#endif

// A console command's handler: receives the words after the command word. The
// list belongs to the host and is destroyed when the handler returns.
typedef void (*CommandHandler)(ArgList* args);

// Receives one keyboard or mouse event record (orven/input.h).
typedef void (*InputEventHandler)(const DIDEVICEOBJECTDATA* event);

typedef struct Vector3 {
    float x, y, z;
} Vector3;

// The host's services, in this order; a module copies the entries it uses.
// Names are zero-terminated and copied by the host during the call; file names
// are taken relative to `resdirectory` (by default the start directory).
typedef struct HostServices {
    // 0: gives the keyboard to the console and shows it.
    void (*openConsole)(void);
    // 1: gives the keyboard back to the handler that had it before (the
    //    module's keyboard hook) and hides the console.
    void (*closeConsole)(void);
    // 2: adds a console command; a name already registered keeps its first
    //    handler. Removed at unload if the module has not removed it.
    void (*registerCommand)(const char* name, CommandHandler handler);
    // 3: removes a console command by name; an unknown name does nothing.
    void (*unregisterCommand)(const char* name);
    // 4 to 8: add a console variable bound to the module's storage, which must
    //    stay valid until it is removed (entry 9, or the unload after `stop`);
    //    a name already registered keeps its first binding.
    void (*registerBool)(const char* name, bool* storage);
    void (*registerShort)(const char* name, int16_t* storage);
    void (*registerInt)(const char* name, int32_t* storage);
    void (*registerFloat)(const char* name, float* storage);
    // The host reads and assigns the module's String object (in C, one made
    // by orvenStringCreate).
    void (*registerString)(const char* name, String* storage);
    // 9: removes a console variable by name; an unknown name does nothing.
    void (*unregisterVariable)(const char* name);
    // 10: appends one line to the console's output.
    void (*consolePrint)(const char* line);
    // 11: executes a console line as if typed, before returning; a `load` or
    //     `unload` it asks for is carried out once the module's code returns.
    void (*consoleExecute)(const char* line);
    // 12: plays a media file, looping, in place of the one playing; silent
    //     when it cannot be played.
    void (*playFile)(const char* file_name);
    // 13: loads an audio file as the current segment; false on failure.
    bool (*loadAudioFile)(const char* file_name);
    // 14: empties the audio loader's cache; negative on failure.
    int32_t (*clearAudioCache)(void);
    // 15: plays a sound once, mixed over whatever plays.
    void (*playSound)(const char* file_name);
    // 16: plays a song, repeated without end, in place of the current one.
    void (*playSong)(const char* file_name);
    // 17: stops the song; negative on failure.
    int32_t (*stopSong)(void);
    // 18: places the host camera and sets the view, world (identity) and
    //     projection transforms at once; angles in radians: x pitch (positive
    //     looks down), y yaw (positive turns right), z roll.
    void (*setCamera)(Vector3 position, Vector3 angles);
    // 19: the camera's own mouse handler, which a module's mouse hook may pass
    //     events on to.
    InputEventHandler cameraMouseHandler;
    // 20: draws text with the console font, its top-left corner at pixel (x, y)
    //     of the back buffer, colour 0xAARRGGBB; 0 on success, negative without
    //     a font.
    int32_t (*drawText)(const char* text, int32_t x, int32_t y, D3DCOLOR colour);
    // 21: the host's device, valid until the module's stop entry has returned.
    IDirect3DDevice8* device;
    // 22: the host's sprite, as long as the device; null when the host could
    //     not create one.
    ID3DXSprite* sprite;
    // 23: creates a named render layer; x, y, width and height are fractions
    //     (0 to 1) of the back buffer's size, truncated to whole pixels, min_z
    //     and max_z its depth range (0 to 1). A name that exists keeps its first
    //     rectangle. Not removed at unload: destroy it in `stop`.
    void (*createLayer)(const char* name, float x, float y, float width, float height, float min_z,
                        float max_z);
    // 24: makes a layer's viewport current; an unknown name does nothing.
    void (*selectLayer)(const char* name);
    // 25: removes a layer by name; an unknown name does nothing.
    void (*destroyLayer)(const char* name);
    // 26: suspends or resumes the 30 Hz ticks; resuming restarts the tick clock
    //     at the current time.
    void (*setTicsPaused)(bool paused);
} HostServices;
ORVEN_STATIC_ASSERT(sizeof(HostServices) == 27 * sizeof(void*),
                    "HostServices holds 27 pointer-sized entries");
ORVEN_STATIC_ASSERT(offsetof(HostServices, device) == 21 * sizeof(void*) &&
                        offsetof(HostServices, setTicsPaused) == 26 * sizeof(void*),
                    "HostServices keeps its entries' places");

// The module's entry points, each of which may be null. None may let an
// exception out.
typedef struct ModuleInterface {
    // Once, after the tables are exchanged and the hooks installed.
    void (*start)(void);
    // Every drawn frame, "main" selected and the camera's transforms set.
    void (*frame)(void);
    // 30 times a second of running time, after that tick's input events.
    void (*tick)(void);
    // Once, at unload, while every host service still works.
    void (*stop)(void);
    // Read once at load: takes the keyboard while the console is closed.
    InputEventHandler keyboardHook;
    // Read once at load: takes the mouse from the camera.
    InputEventHandler mouseHook;
} ModuleInterface;
ORVEN_STATIC_ASSERT(sizeof(ModuleInterface) == 6 * sizeof(void*), "ModuleInterface holds six entries");

// The command line's words and the host's strings through functions, for C,
// which cannot hold a std::string (C++ may use them too). The host exports
// them beside the table.

// How many words a command handler received.
ORVEN_EXTERN_C size_t orvenArgCount(const ArgList* args);
// The word at `index` (0 is the first after the command word), or null past
// the last; valid until the handler returns.
ORVEN_EXTERN_C const char* orvenArgText(const ArgList* args, size_t index);

// A new String holding a copy of `text` (null is taken as empty), for
// registerString; its owner destroys it once the variable is removed.
ORVEN_EXTERN_C String* orvenStringCreate(const char* text);
ORVEN_EXTERN_C void orvenStringDestroy(String* string);
// The string's text, valid until the string is next assigned (a `set` of its
// variable does that) or destroyed.
ORVEN_EXTERN_C const char* orvenStringText(const String* string);
// Copies `text` (null is taken as empty) into the string.
ORVEN_EXTERN_C void orvenStringAssign(String* string, const char* text);

#define ORVEN_EXPORT __attribute__((visibility("default")))

ORVEN_EXTERN_C ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services);

// The interface version this module is built for, which the host checks before
// it calls establishInterface. Weak, so that every source file of a module may
// include this header.
ORVEN_EXTERN_C ORVEN_EXPORT __attribute__((weak)) const uint32_t orvenModuleInterfaceVersion =
    ORVEN_MODULE_INTERFACE_VERSION;
