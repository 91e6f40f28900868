// Sounds and songs.
//
// One loader finds audio files in the resource directory (`resdirectory`, read
// afresh by every operation that sets the search directory) and caches what it
// loaded, by full path, until `clearAudioCache`. One performance plays them on
// one audio path: a sound once, mixed over everything; the song as the primary
// segment, repeated without end, in place of the song before it.
//
// `Setup_DirectX` calls `createDirectMusic` after `createDirectInput`; `Cleanup`
// calls `destroyDirectMusic` after `releaseMediaGraph`. In between, the console
// commands `playsound`, `playsong`, `stopsong` and host services entries 13 to
// 17 use the rest, on the program's one thread. Only creation, destruction and
// failed loads write to the boot log; nothing here prints to the console. A
// step whose object was never created does nothing, and no failure ends the
// program: without audio ORVEN runs on, silent.
#pragma once

#include <cstdint>
#include <string>

#include "orven/orven_module.h"
#include "platform/audio.h"

// The objects sounds and songs are played with; each empty until created,
// emptied when released.
struct Music {
    IDirectMusicPerformance8* performance = nullptr;
    IDirectMusicLoader8* loader = nullptr;
    IDirectMusicAudioPath8* path = nullptr;
    IDirectMusicSegment8* segment = nullptr; // the most recently loaded: what plays and stops
};
extern Music music;

void createDirectMusic();
void destroyDirectMusic();
// Points the loader at `resource_directory`; true when it was accepted.
bool setAudioSearchDirectory();
// Loads the file into `music.segment`; logs "loadAudio(): <name>: <error>" on
// failure, and `music.segment` then keeps what it held.
bool loadAudio(const std::string& name);
bool loadAudioFile(const char* name); // host services entry 13
int32_t clearAudioCache();            // host services entry 14
void playSound(const char* name);     // host services entry 15
void playSong(const char* name);      // host services entry 16
// Host services entry 17: the status of the stop, or E_POINTER when there is no
// audio path (the song, if any, then goes on).
int32_t stopSong();
// The text for a person of an audio status code; "FAILED" for any code unknown.
const char* audioErrorText(int32_t status);

void playsoundCommand(ArgList* args);
void playsongCommand(ArgList* args);
void stopsongCommand(ArgList* args);
// Registers `playsound`, `playsong` and `stopsong`, in that order.
void registerMusicCommands();
