#include "audio/music.h"

#include "console/console_buffer.h"

void createDirectMusic() {}
void destroyDirectMusic() {}
bool setAudioSearchDirectory() {
    return false;
}
bool loadAudio(const std::string&) {
    return false;
}
bool loadAudioFile(const char*) {
    return false;
}
int32_t clearAudioCache() {
    return 0;
}
void playSound(const char*) {}
void playSong(const char*) {}
int32_t stopSong() {
    return 0;
}
const char* audioErrorText(int32_t) {
    return "FAILED";
}

void playsoundCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("playsound: Plays an audio file.");
        consolePrint("Usage: \"playsound <file>\"");
        return;
    }
    playSound((*args)[0].c_str());
}

void playsongCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("playsong: Loops an audio file.");
        consolePrint("Usage: \"playsong <file>\"");
        return;
    }
    playSong((*args)[0].c_str());
}

void stopsongCommand(ArgList*) {
    stopSong();
}
