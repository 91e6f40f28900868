// Sounds and songs: sounds are played once, mixed over everything; the song is
// the primary track, repeated without end until stopped or replaced.
#pragma once

#include <cstdint>
#include <string>

#include "modules/orven_module.h"

void createDirectMusic();
void destroyDirectMusic();
bool setAudioSearchDirectory();
bool loadAudio(const std::string& name);
bool loadAudioFile(const char* name); // host services entry 13
int32_t clearAudioCache();            // host services entry 14
void playSound(const char* name);     // host services entry 15
void playSong(const char* name);      // host services entry 16
int32_t stopSong();                   // host services entry 17
const char* audioErrorText(int32_t status);

void playsoundCommand(ArgList* args);
void playsongCommand(ArgList* args);
void stopsongCommand(ArgList* args);
