/*
 * Plays media files through a filter graph that is torn down and rebuilt for each start.
 * `playFile` and the completion branch of `handleMediaEvents` meet in `startFile`, which works on
 * the shared `media` state; only `playFile` clears the list of missing elements first. Each
 * interface may be null after a failed step, so it is tested before use.
 */
#include "audio/media.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/commands.h"
#include "console/console_buffer.h"
#include "input/keyboard_mouse.h"
#include "log/boot_log.h"

namespace {

// The elements the file last given to `playFile` was found to lack: each is
// logged once, though every restart of the loop finds it missing again.
std::vector<std::string> missing_elements;

// Takes the pointer by reference and empties it, so a second release of the same field does
// nothing.
template <typename Object>
void release(Object*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

void noteMissingElement(const char* description) {
    // A null description is recorded as an empty element, so it too is logged only once for a
    // file.
    const std::string element = description != nullptr ? description : "";
    if (std::find(missing_elements.begin(), missing_elements.end(), element) != missing_elements.end())
        return;
    missing_elements.push_back(element);
    boot_log << "playFile(): " << media.media_file << ": missing " << element << logEnd;
}

// `playFile` without forgetting what the file lacks: a completion restarts
// through here. The name is a copy, as it may be `media.media_file` itself.
void startFile(std::string file) {
    releaseMediaGraph();
    createMediaGraph();
    if (media.graph == nullptr)
        return;
    // Set only after the old graph is gone, so that a message from `releaseMediaGraph` names the
    // file that was playing. When no graph can be made, the earlier name stays.
    media.media_file = file;
    // The two parts are joined as they are: "media/" and "a.avi" give "media/a.avi", so the
    // directory has to bring its own separator.
    const std::string full_path = resource_directory + file;
    media.graph->RenderFile(full_path.c_str());
    if (media.media_control != nullptr)
        media.media_control->Run();
}

} // namespace

// Overwrites the pointers without releasing them, so `releaseMediaGraph` must come first if a
// graph exists.
void createMediaGraph() {
    if (platform::createFilterGraph(&media.graph) < 0)
        media.graph = nullptr;
    if (media.graph != nullptr && media.graph->QueryMediaControl(&media.media_control) < 0)
        media.media_control = nullptr;
    if (media.graph != nullptr && media.graph->QueryMediaEvent(&media.media_event) < 0)
        media.media_event = nullptr;
    // This message must keep the same value as WM_MEDIA_NOTIFY in app/window.cpp, or `windowProc`
    // would no longer call `handleMediaEvents`.
    if (media.media_event != nullptr)
        media.media_event->SetNotifyWindow(main_window, WM_GRAPHNOTIFY, 0);
}

void releaseMediaGraph() {
    // The notification is cancelled while the event interface still exists; the graph itself goes
    // last, after the interfaces obtained from it.
    if (media.media_event != nullptr)
        media.media_event->SetNotifyWindow(nullptr, 0, 0);
    release(media.media_event);
    release(media.media_control);
    release(media.graph);
    // The limit is divided as an integer, so 2500 ms would be reported as 2 s.
    if (platform::takeAbandonedMediaGraphs() > 0)
        boot_log << "releaseMediaGraph(): " << media.media_file << ": the media player did not stop within "
                 << std::to_string(platform::media_stop_limit_ms / 1000) << " s; its graph is abandoned"
                 << logEnd;
}

void playFile(const char* name) {
    missing_elements.clear();
    startFile(name);
}

void handleMediaEvents() {
    if (media.media_event == nullptr)
        return;
    int32_t code = 0;
    intptr_t param1 = 0;
    intptr_t param2 = 0;
    // After a restart the next event comes from the new graph.
    while (media.media_event != nullptr && media.media_event->GetEvent(&code, &param1, &param2, 0) >= 0) {
        if (code == EC_MISSING_ELEMENT)
            noteMissingElement(reinterpret_cast<const char*>(param1));
        // The parameters are freed after `noteMissingElement` has copied the text behind `param1`,
        // and before a restart, because `startFile` releases the very interface that has to free
        // them.
        media.media_event->FreeEventParams(code, param1, param2);
        if (code == EC_COMPLETE)
            startFile(media.media_file);
    }
}

void playfileCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("playfile: Plays a streaming media file.");
        consolePrint("Usage: \"playfile <file>\"");
        return;
    }
    playFile((*args)[0].c_str());
}

// Replaces the graph with an idle one, which leaves the same state as `createMediaGraph` does at
// start-up.
void stopfileCommand(ArgList*) {
    releaseMediaGraph();
    createMediaGraph();
}

void registerMediaCommands() {
    registerCommand("playfile", playfileCommand);
    registerCommand("stopfile", stopfileCommand);
}
