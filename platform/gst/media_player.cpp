// The media player on GStreamer: one playbin per graph. GStreamer is opened at
// run time and called through its table (platform/gst/gst_library.h).
//
// The bus's sync handler runs on GStreamer's streaming threads: it queues the
// event under a lock and posts the notification, the one step that crosses to
// the program's thread. Nothing is printed; GStreamer's own debug log stays as
// its GST_DEBUG setting makes it. A stream that needs an element that is not
// installed becomes an EC_MISSING_ELEMENT event with GStreamer's own
// description of the element.
//
// The picture's sink is chosen here rather than by autovideosink, which tries
// every installed sink by rank: without a display the DirectFB sink crashes the
// process and the KMS sink takes a second to fail. ORVEN's picture goes to an X
// window, so an X sink it is, or nowhere (a fakesink at the clock's pace) when
// there is no display.
//
// A MIDI file is played by fluidsynth with the small General MIDI soundfont:
// every play and every restart of a loop loads the soundfont afresh, which the
// large one would make a pause of its own. Without that file the synthesiser
// looks for a soundfont where it always does.
//
// A picture goes to an override-redirect X window that this backend creates and
// hands to the video sink: the window manager never manages it, so it never
// takes the keyboard focus from ORVEN's window (losing the focus ends ORVEN).
// Without a display there is no such window and the picture goes nowhere.
//
// A pipeline may fail to stop: an element's streaming thread that never
// returns (GStreamer's MIDI parser, given a track that claims nearly 4 GiB,
// reads round the same bytes for ever) holds its pads, and stopping waits for
// it without end. So a graph is stopped on a thread of its own, and its release
// waits for that at most `stop_limit`; a graph that has not stopped by then is
// abandoned: its thread goes on alone, still holding the pipeline and what its
// bus's handler reaches, and is counted for the log. MIDI files are screened
// before the pipeline sees them (platform/common/midi_file.h).
//
// For tests, ORVEN_MEDIA_AUDIO_SINK and ORVEN_MEDIA_VIDEO_SINK may give a
// pipeline description to use in place of the automatic sinks.
#include "platform/media_player.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/common/midi_file.h"
#include "platform/common/ref_counted.h"
#include "platform/gst/gst_library.h"

namespace {

// GStreamer once initialiseGStreamer has opened it; everything but that runs
// only afterwards.
const gst::Library& gstreamer() {
    return *gst::library();
}

constexpr const char* midi_soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// A pipeline stops in milliseconds; this leaves room for a loaded machine.
constexpr auto stop_limit = std::chrono::milliseconds(platform::media_stop_limit_ms);

std::atomic<int> abandoned_graphs{0};

struct Event {
    int32_t code;
    intptr_t param1;
    intptr_t param2;
};

void freeEventParams(const Event& event) {
    if (event.code == EC_MISSING_ELEMENT)
        gstreamer().free(reinterpret_cast<gchar*>(event.param1));
}

// The first of the X sinks that opens on this display, or null for none; asked
// once, as the display does not come and go while ORVEN runs.
const char* pictureSinkName() {
    static const char* const name = []() -> const char* {
        for (const char* candidate : {"xvimagesink", "ximagesink"}) {
            GstElement* sink = gstreamer().element_factory_make(candidate, nullptr);
            if (sink == nullptr)
                continue;
            gstreamer().object_ref_sink(sink);
            const bool opens =
                gstreamer().element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
            gstreamer().element_set_state(sink, GST_STATE_NULL);
            gstreamer().object_unref(sink);
            if (opens)
                return candidate;
        }
        return nullptr;
    }();
    return name;
}

GstElement* pictureSink() {
    if (const char* name = pictureSinkName())
        return gstreamer().element_factory_make(name, nullptr);
    GstElement* nowhere = gstreamer().element_factory_make("fakesink", nullptr);
    if (nowhere != nullptr)
        gstreamer().object_set(nowhere, "sync", TRUE, nullptr);
    return nowhere;
}

GstElement* sinkFromEnvironment(const char* variable) {
    const char* description = std::getenv(variable);
    if (description == nullptr || description[0] == '\0')
        return nullptr;
    GError* error = nullptr;
    GstElement* sink = gstreamer().parse_bin_from_description(description, TRUE, &error);
    if (error != nullptr)
        gstreamer().error_free(error);
    return sink;
}

// The picture's window, made when the video sink asks for one.
class PictureWindow {
public:
    ~PictureWindow() {
        if (display == nullptr)
            return;
        if (window != 0)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    // Null when there is no display to show a picture on.
    void attach(GstVideoOverlay* overlay, GstElement* sink) {
        if (window == 0 && !create(sink))
            return;
        gstreamer().video_overlay_set_window_handle(overlay, window);
    }

private:
    bool create(GstElement* sink) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return false;
        int width = 320;
        int height = 240;
        if (GstPad* pad = gstreamer().element_get_static_pad(sink, "sink")) {
            if (GstCaps* caps = gstreamer().pad_get_current_caps(pad)) {
                const GstStructure* format = gstreamer().caps_get_structure(caps, 0);
                gstreamer().structure_get_int(format, "width", &width);
                gstreamer().structure_get_int(format, "height", &height);
                gstreamer().mini_object_unref(GST_MINI_OBJECT_CAST(caps));
            }
            gstreamer().object_unref(pad);
        }
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
        window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        // For window managers that look at the hint as well: no input wanted.
        XWMHints* hints = XAllocWMHints();
        hints->flags = InputHint;
        hints->input = False;
        XSetWMHints(display, window, hints);
        XFree(hints);
        XStoreName(display, window, "ORVEN media");
        XMapRaised(display, window);
        // The video sink uses the window through a connection of its own. A
        // flush only sends the requests above; the server may still take the
        // sink's first request on the window before this connection's creation
        // of it, and fail it (BadWindow), and Xlib's default handler for that
        // error ends the process. A round trip makes the window exist first.
        XSync(display, False);
        return true;
    }

    Display* display = nullptr;
    Window window = 0;
};

// What the bus's handler reaches from the streaming threads: made with the
// graph, it is freed once the pipeline has stopped, which an abandoned
// graph's may never do.
struct Bus {
    ~Bus() {
        for (const Event& event : events)
            freeEventParams(event);
    }

    void queue(int32_t code, intptr_t param1 = 0) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(Event{code, param1, 0});
        if (notify_window != nullptr)
            platform::postMessage(notify_window, notify_message, 0, notify_param);
    }

    std::mutex mutex; // the event queue and the notification target
    std::deque<Event> events;
    WindowHandle notify_window = nullptr;
    uint32_t notify_message = 0;
    intptr_t notify_param = 0;
    PictureWindow picture; // the sink's thread alone
};

// Stops the pipeline (which joins its streaming threads, so no handler runs
// afterwards) and frees it and its bus's state.
void stopPipeline(GstElement* pipeline, Bus* state) {
    gstreamer().element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gstreamer().element_get_bus(pipeline);
    gstreamer().bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gstreamer().object_unref(bus);
    gstreamer().object_unref(pipeline);
    delete state;
}

// stopPipeline on a thread of its own, waited for at most `stop_limit`.
void stopWithinLimit(GstElement* pipeline, Bus* state) {
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    std::thread stopping([pipeline, state, stopped] {
        stopPipeline(pipeline, state);
        stopped->set_value();
    });
    if (done.wait_for(stop_limit) == std::future_status::ready) {
        stopping.join();
        return;
    }
    stopping.detach();
    abandoned_graphs.fetch_add(1);
}

// Whether the file may be given to the pipeline: a MIDI file only when its
// chunks can be trusted; anything else is the pipeline's to judge.
bool screened(const char* file_name) {
    std::ifstream file(file_name, std::ios::binary);
    char head[12] = {};
    file.read(head, sizeof head);
    if (!midi::looksLikeMidi(reinterpret_cast<const uint8_t*>(head), static_cast<size_t>(file.gcount())))
        return true;
    // The parser holds the whole file in memory too: reading it costs no more.
    file.clear();
    file.seekg(0);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return !file.bad() && midi::chunksFit(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// GStreamer, and the plugins of the elements every graph is made of (loading
// them reads their libraries, which is most of a first graph's time).
bool initialiseGStreamer() {
    // Libraries that cannot be opened fail as GStreamer failing to start does.
    if (gst::library() == nullptr || !gstreamer().init_check(nullptr, nullptr, nullptr))
        return false;
    gstreamer().pb_utils_init();
    for (const char* element : {"playbin", "fakesink", "xvimagesink", "ximagesink"}) {
        GstElementFactory* factory = gstreamer().element_factory_find(element);
        if (factory == nullptr)
            continue;
        if (GstPluginFeature* loaded = gstreamer().plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
            gstreamer().object_unref(loaded);
        gstreamer().object_unref(factory);
    }
    return true;
}

// The initialisation prepareMediaPlayer started (left untaken, it is waited
// for at exit), and its result once the first graph has asked.
std::future<bool> preparing;
std::optional<bool> ready;

// Whether GStreamer is up or known to have failed: neither before anything
// started it, nor while the start prepareMediaPlayer began is going on.
bool gstreamerSettled() {
    return ready ||
           (preparing.valid() && preparing.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
}

bool gstreamerReady() {
    if (!ready)
        ready = preparing.valid() ? preparing.get() : initialiseGStreamer();
    return *ready;
}

class Graph final : public platform::RefCounted<IGraphBuilder, IMediaControl, IMediaEventEx> {
public:
    // The playbin, once GStreamer is up; false when it cannot be made.
    bool build() {
        pipeline = gstreamer().element_factory_make("playbin", nullptr);
        if (pipeline == nullptr)
            return false;
        gstreamer().object_ref_sink(pipeline);
        if (GstElement* sink = sinkFromEnvironment("ORVEN_MEDIA_AUDIO_SINK"))
            gstreamer().object_set(pipeline, "audio-sink", sink, nullptr);
        GstElement* picture_sink = sinkFromEnvironment("ORVEN_MEDIA_VIDEO_SINK");
        if (picture_sink == nullptr)
            picture_sink = pictureSink();
        if (picture_sink != nullptr)
            gstreamer().object_set(pipeline, "video-sink", picture_sink, nullptr);
        gstreamer().signal_connect_data(pipeline, "element-setup", G_CALLBACK(onElementSetup), nullptr,
                                        nullptr, GConnectFlags(0));
        GstBus* bus = gstreamer().element_get_bus(pipeline);
        gstreamer().bus_set_sync_handler(bus, onBusMessage, state, nullptr);
        gstreamer().object_unref(bus);
        return true;
    }

    HRESULT RenderFile(const char* file_name) override {
        if (file_name == nullptr)
            return E_POINTER;
        // A graph given while GStreamer came up is built now, once it is up.
        if (pipeline == nullptr && !(gstreamerReady() && build()))
            return REGDB_E_CLASSNOTREG;
        rendered = false;
        if (!screened(file_name))
            return E_FAIL;
        gchar* uri = gstreamer().filename_to_uri(file_name, nullptr);
        if (uri == nullptr)
            return E_INVALIDARG;
        gstreamer().object_set(pipeline, "uri", uri, nullptr);
        gstreamer().free(uri);
        rendered = gstreamer().file_test(file_name, G_FILE_TEST_IS_REGULAR);
        return rendered ? S_OK : E_FAIL;
    }

    HRESULT QueryMediaControl(IMediaControl** control) override {
        if (control == nullptr)
            return E_POINTER;
        AddRef();
        *control = this;
        return S_OK;
    }

    HRESULT QueryMediaEvent(IMediaEventEx** events) override {
        if (events == nullptr)
            return E_POINTER;
        AddRef();
        *events = this;
        return S_OK;
    }

    HRESULT Run() override {
        // A graph without a file has nothing to play; so it stays silent.
        if (!rendered)
            return E_FAIL;
        return gstreamer().element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ? E_FAIL
                                                                                                      : S_OK;
    }

    HRESULT SetNotifyWindow(WindowHandle window, uint32_t message, intptr_t param) override {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->notify_window = window;
        state->notify_message = message;
        state->notify_param = param;
        return S_OK;
    }

    HRESULT GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t) override {
        if (code == nullptr || param1 == nullptr || param2 == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->events.empty())
            return E_ABORT;
        *code = state->events.front().code;
        *param1 = state->events.front().param1;
        *param2 = state->events.front().param2;
        state->events.pop_front();
        return S_OK;
    }

    HRESULT FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) override {
        freeEventParams(Event{code, param1, param2});
        return S_OK;
    }

private:
    ~Graph() override {
        if (pipeline == nullptr)
            delete state;
        else
            stopWithinLimit(pipeline, state);
    }

    static void onElementSetup(GstElement*, GstElement* element, gpointer) {
        GstElementFactory* factory = gstreamer().element_get_factory(element);
        const gchar* name = factory != nullptr ? GST_OBJECT_NAME(factory) : nullptr;
        if (name == nullptr || std::strcmp(name, "fluiddec") != 0)
            return;
        if (gstreamer().file_test(midi_soundfont, G_FILE_TEST_IS_REGULAR))
            gstreamer().object_set(element, "soundfont", midi_soundfont, nullptr);
    }

    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<Bus*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            self->queue(EC_COMPLETE);
            break;
        case GST_MESSAGE_ERROR:
            self->queue(EC_ERRORABORT);
            break;
        case GST_MESSAGE_ELEMENT:
            if (gstreamer().is_missing_plugin_message(message))
                self->queue(
                    EC_MISSING_ELEMENT,
                    reinterpret_cast<intptr_t>(gstreamer().missing_plugin_message_get_description(message)));
            else if (gstreamer().is_video_overlay_prepare_window_handle_message(message))
                self->picture.attach(GST_VIDEO_OVERLAY(GST_MESSAGE_SRC(message)),
                                     GST_ELEMENT(GST_MESSAGE_SRC(message)));
            break;
        default:
            break;
        }
        gstreamer().mini_object_unref(GST_MINI_OBJECT_CAST(message));
        return GST_BUS_DROP;
    }

    GstElement* pipeline = nullptr;
    bool rendered = false;
    Bus* state = new Bus;
};

} // namespace

void platform::prepareMediaPlayer() {
    // Nothing else touches GStreamer until the first graph takes the result.
    if (!ready && !preparing.valid())
        preparing = std::async(std::launch::async, initialiseGStreamer);
}

int platform::takeAbandonedMediaGraphs() {
    return abandoned_graphs.exchange(0);
}

HRESULT platform::createFilterGraph(IGraphBuilder** graph) {
    if (graph == nullptr)
        return E_POINTER;
    *graph = nullptr;
    auto* made = new Graph;
    // Until GStreamer is up, the graph is given at once and built by its
    // RenderFile: the start-up's graph does not wait for it.
    if (gstreamerSettled() && !(gstreamerReady() && made->build())) {
        made->Release();
        return REGDB_E_CLASSNOTREG;
    }
    *graph = made;
    return S_OK;
}
