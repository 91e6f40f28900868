// Streaming media: one file at a time, from the resource directory, looping
// until another file is played or playback is stopped.
//
// Every file plays on a graph of its own. When a file has played to its end the
// graph posts WM_APP + 1 to the application window; the window procedure calls
// `handleMediaEvents`, which starts the remembered name again from the current
// resource directory. `Setup_DirectX` calls `createMediaGraph` last; `Cleanup`
// calls `releaseMediaGraph` right after unloading the module. The console
// commands `playfile` and `stopfile` and host services entry 12 use the rest.
// Nothing here prints, and no status is reported: a file that cannot be played
// is simply not heard. The one thing logged is an element the player lacks for
// a file (its demuxer or a decoder), once for each `playFile`, however often
// the file loops: "playFile(): " with the name, ": missing " and the element
// as the player describes it.
#pragma once

#include <string>

#include "orven/orven_module.h"
#include "platform/media_player.h"

// The media player's state: the graph and its two interfaces, each empty until
// created and emptied when released, and the file a completion restarts.
struct Media {
    IGraphBuilder* graph = nullptr;
    IMediaControl* media_control = nullptr;
    IMediaEventEx* media_event = nullptr;
    // The name last given to `playFile`, without the directory: what a
    // completion restarts. `stopfile` keeps it.
    std::string media_file;
};
extern Media media;

// The graph's notification message.
inline constexpr uint32_t WM_GRAPHNOTIFY = WM_APP + 1;

// A fresh, idle graph that notifies `main_window`.
void createMediaGraph();
// Cancels the notification and releases the graph, ending its playback.
void releaseMediaGraph();
void playFile(const char* name); // host services entry 12
// Takes and frees every pending event without waiting; a completion restarts
// `media.media_file` on a new graph, a missing element is logged.
void handleMediaEvents();

void playfileCommand(ArgList* args);
void stopfileCommand(ArgList* args);
// Registers `playfile` and `stopfile`, in that order.
void registerMediaCommands();
