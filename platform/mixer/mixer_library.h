// SDL_mixer, opened at run time rather than linked.
//
// The mixer library pulls in some twenty more (the MIDI synthesiser and the
// sound servers it can talk to, every decoder); linked, the loader would map
// them all before ORVEN's first line runs, on the path to the first frame.
// Opened here, they are mapped by the first InitAudio. (Loading them on a
// thread beside the device's set-up saves nothing: the loader's mapping and the
// main thread's page faults wait on each other for the process's memory map.)
#pragma once

#include <SDL_mixer.h>

namespace mixer {

// The functions of SDL_mixer the audio engine calls, with the library's own
// types.
struct Library {
    decltype(&Mix_Init) Init;
    decltype(&Mix_Quit) Quit;
    decltype(&Mix_SetTimidityCfg) SetTimidityCfg;
    decltype(&Mix_OpenAudio) OpenAudio;
    decltype(&Mix_CloseAudio) CloseAudio;
    decltype(&Mix_QuerySpec) QuerySpec;
    decltype(&Mix_HookMusic) HookMusic;
    decltype(&Mix_LoadWAV_RW) LoadWAV_RW;
    decltype(&Mix_FreeChunk) FreeChunk;
    decltype(&Mix_LoadMUS_RW) LoadMUS_RW;
    decltype(&Mix_FreeMusic) FreeMusic;
};

// The library, opened by the first call from any thread (the others wait for
// it) and kept open until exit; null when it, or one of its functions, cannot
// be found.
const Library* library();
// The library if a call to library() has opened it already; never opens it.
const Library* openedLibrary();

} // namespace mixer
