#include "platform/mixer/mixer_library.h"

#include <atomic>

#include <dlfcn.h>

namespace {

// The soname of the version the headers are from.
const char* const mixer_soname = "libSDL2_mixer-2.0.so.0";

std::atomic<const mixer::Library*> opened{nullptr};

template <typename Function>
bool resolve(void* object, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(object, name));
    return function != nullptr;
}

const mixer::Library* open() {
    static mixer::Library functions{};
    // Bound lazily, as a linked library would be: binding every function of it
    // and of the libraries it needs at once costs more than all the loading.
    void* object = dlopen(mixer_soname, RTLD_LAZY | RTLD_LOCAL);
    if (object == nullptr)
        return nullptr;
    const bool complete = resolve(object, "Mix_Init", functions.Init) &&
                          resolve(object, "Mix_Quit", functions.Quit) &&
                          resolve(object, "Mix_SetTimidityCfg", functions.SetTimidityCfg) &&
                          resolve(object, "Mix_OpenAudio", functions.OpenAudio) &&
                          resolve(object, "Mix_CloseAudio", functions.CloseAudio) &&
                          resolve(object, "Mix_QuerySpec", functions.QuerySpec) &&
                          resolve(object, "Mix_HookMusic", functions.HookMusic) &&
                          resolve(object, "Mix_LoadWAV_RW", functions.LoadWAV_RW) &&
                          resolve(object, "Mix_FreeChunk", functions.FreeChunk) &&
                          resolve(object, "Mix_LoadMUS_RW", functions.LoadMUS_RW) &&
                          resolve(object, "Mix_FreeMusic", functions.FreeMusic);
    // A library without one of them is not the one the engine was built for.
    if (!complete) {
        dlclose(object);
        return nullptr;
    }
    return &functions;
}

} // namespace

const mixer::Library* mixer::library() {
    static const Library* const loaded = [] {
        const Library* result = open();
        opened.store(result, std::memory_order_release);
        return result;
    }();
    return loaded;
}

const mixer::Library* mixer::openedLibrary() {
    return opened.load(std::memory_order_acquire);
}
