// Test doubles for platform/audio.h and platform/media_player.h: objects that record
// every call as a line of text, work on a pretend file system, and fail on
// demand.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/media_player.h"

namespace doubles {

struct AudioDouble {
    // What creation and the calls answer; S_OK unless a test says otherwise.
    HRESULT create_loader = S_OK;
    HRESULT create_performance = S_OK;
    HRESULT init_audio = S_OK;
    HRESULT create_path = S_OK;
    HRESULT clear_cache = S_OK;
    // The pretend file system: directories (ending in '/') and files by full
    // path; a file's content "bad" does not decode.
    std::set<std::string> directories;
    std::map<std::string, std::string> files;

    // Every call, in order, as "object.Method(arguments)"; segments are named by
    // their file's full path.
    std::vector<std::string> calls;
    // How many times a file was read from the file system (not the cache).
    int file_reads = 0;
    // Objects alive now, of all kinds.
    int live_objects = 0;
    // What the performance plays now: the primary segment, and the sounds.
    std::string primary;
    std::vector<std::string> secondaries;
};
extern AudioDouble audio;

struct MediaDouble {
    HRESULT create_graph = S_OK;
    // Events the next graphs created will hold pending, oldest first.
    std::deque<int32_t> pending_events;
    std::vector<std::string> calls;
    int graphs_created = 0;
    int live_graphs = 0;
    // The file the running graph plays, empty when none runs.
    std::string playing;
    // Event parameters handed out and not yet freed.
    int unfreed_params = 0;
    // What the next takeAbandonedMediaGraphs gives.
    int abandoned_graphs = 0;
};
extern MediaDouble media;

// Queues `code` on the current graph (the most recently created live one) and
// posts its notification, as the player's thread would.
void completeMedia(int32_t code);
// Queues EC_MISSING_ELEMENT with `description` on the current graph, as the
// player does when the file needs an element that is not installed.
void missElement(const std::string& description);

void resetAudio();

} // namespace doubles
