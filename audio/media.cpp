#include "audio/media.h"

#include "console/console_buffer.h"

void createMediaGraph() {}
void releaseMediaGraph() {}
void playFile(const char*) {}
void handleMediaEvents() {}

void playfileCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("playfile: Plays a streaming media file.");
        consolePrint("Usage: \"playfile <file>\"");
        return;
    }
    playFile((*args)[0].c_str());
}

void stopfileCommand(ArgList*) {
    releaseMediaGraph();
    createMediaGraph();
}
