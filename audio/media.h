// Streaming media: one file at a time, looping until another file is played or
// playback is stopped. Nothing here prints or logs.
#pragma once

#include <string>

#include "modules/orven_module.h"

void createMediaGraph();
void releaseMediaGraph();
void playFile(const char* name); // host services entry 12
// Drains the player's pending events; called for the notification message.
void handleMediaEvents();

void playfileCommand(ArgList* args);
void stopfileCommand(ArgList* args);
