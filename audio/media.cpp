#include "audio/media.h"

#include "app/startup.h"
#include "console/console_buffer.h"

IGraphBuilder* graph = nullptr;
IMediaControl* media_control = nullptr;
IMediaEventEx* media_event = nullptr;

namespace {

template <typename Object>
void release(Object*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

} // namespace

void createMediaGraph() {
    if (platform::createFilterGraph(&graph) < 0)
        graph = nullptr;
    if (graph != nullptr && graph->QueryMediaControl(&media_control) < 0)
        media_control = nullptr;
    if (graph != nullptr && graph->QueryMediaEvent(&media_event) < 0)
        media_event = nullptr;
    if (media_event != nullptr)
        media_event->SetNotifyWindow(main_window, WM_GRAPHNOTIFY, 0);
}

void releaseMediaGraph() {
    if (media_event != nullptr)
        media_event->SetNotifyWindow(nullptr, 0, 0);
    release(media_event);
    release(media_control);
    release(graph);
}

void playFile(const char* name) {
    // Copied first: `name` may be `media_file` itself (a restart).
    std::string file = name;
    releaseMediaGraph();
    createMediaGraph();
    if (graph == nullptr)
        return;
    media_file = file;
    const std::string full_path = resource_directory + file;
    graph->RenderFile(full_path.c_str());
    if (media_control != nullptr)
        media_control->Run();
}

void handleMediaEvents() {
    if (media_event == nullptr)
        return;
    int32_t code = 0;
    intptr_t param1 = 0;
    intptr_t param2 = 0;
    // After a restart the next event comes from the new graph.
    while (media_event != nullptr && media_event->GetEvent(&code, &param1, &param2, 0) >= 0) {
        media_event->FreeEventParams(code, param1, param2);
        if (code == EC_COMPLETE)
            playFile(media_file.c_str());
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

void stopfileCommand(ArgList*) {
    releaseMediaGraph();
    createMediaGraph();
}
