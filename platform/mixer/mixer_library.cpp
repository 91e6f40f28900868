/*
 * Fills one table of SDL_mixer function pointers at run time, all or nothing, and hands out its
 * address; the first library() call does the work and publishes the result for openedLibrary().
 */
#include "platform/mixer/mixer_library.h"

#include <atomic>

#include "platform/common/system_libraries.h"

namespace {

// The soname of the version the headers are from.
const char* const mixer_soname = "libSDL2_mixer-2.0.so.0";

std::atomic<const mixer::Library*> opened{nullptr};

const mixer::Library* open() {
    // Static, so the returned pointer outlives this call.
    static mixer::Library functions{};
    platform::SystemLibraries library;
    if (!library.open({mixer_soname}))
        return nullptr;
    const bool complete = library.resolve(functions.Init, "Mix_Init") &&
                          library.resolve(functions.Quit, "Mix_Quit") &&
                          library.resolve(functions.SetTimidityCfg, "Mix_SetTimidityCfg") &&
                          library.resolve(functions.OpenAudio, "Mix_OpenAudio") &&
                          library.resolve(functions.CloseAudio, "Mix_CloseAudio") &&
                          library.resolve(functions.QuerySpec, "Mix_QuerySpec") &&
                          library.resolve(functions.HookMusic, "Mix_HookMusic") &&
                          library.resolve(functions.LoadWAV_RW, "Mix_LoadWAV_RW") &&
                          library.resolve(functions.FreeChunk, "Mix_FreeChunk") &&
                          library.resolve(functions.LoadMUS_RW, "Mix_LoadMUS_RW") &&
                          library.resolve(functions.FreeMusic, "Mix_FreeMusic");
    // A library without one of them is not the one the engine was built for.
    if (!complete) {
        library.close();
        return nullptr;
    }
    return &functions;
}

} // namespace

const mixer::Library* mixer::library() {
    // The initialiser runs once, so a failed open is remembered too: later calls return null
    // without trying again.
    static const Library* const loaded = [] {
        const Library* result = open();
        // Release pairs with the acquire in openedLibrary(): a thread that sees the pointer also
        // sees the filled table.
        opened.store(result, std::memory_order_release);
        return result;
    }();
    return loaded;
}

// Null until library() has finished opening, and still null if that failed.
const mixer::Library* mixer::openedLibrary() {
    return opened.load(std::memory_order_acquire);
}
