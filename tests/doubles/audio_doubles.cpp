/*
 * Stands in for the music and media player interfaces: the platform's creation functions hand out
 * fakes that log the calls made on them and answer with what a test put into `audio` and `media`.
 * The loader turns a pretend file into a segment, the performance plays it and writes what sounds
 * now back into `audio`, and the audio path hands out the primary segment that the performance
 * told it of. Media graphs are driven from the test's side, which queues events for the host to
 * fetch and free. Two file-level pointers, `the_path` and `current_graph`, borrow the newest
 * object of their kind, whose destructor clears them.
 */
#include "doubles/audio_doubles.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/common/ref_counted.h"

namespace doubles {
AudioDouble audio;
MediaDouble media;
} // namespace doubles

namespace {

// Upper-case digits without padding: 128 gives "0x80" and 0 gives "0x0". The longest result,
// "0xFFFFFFFF", fits the buffer with its terminator.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

void record(const std::string& call) {
    doubles::audio.calls.push_back(call);
}

// Counts the audio objects alive.
class Alive {
public:
    // Counting in a base class ties both ends to the object's lifetime: the count rises before the
    // fake's own constructor body runs and falls after its destructor body is done.
    Alive() { ++doubles::audio.live_objects; }
    virtual ~Alive() { --doubles::audio.live_objects; }
};

// A segment is known by its full path alone. Two segments loaded separately from one file have the
// same name, and StopEx treats them as the same sound.
class FakeSegment final : public platform::RefCounted<IDirectMusicSegment8>, Alive {
public:
    explicit FakeSegment(std::string file) : name(std::move(file)) {}
    HRESULT SetRepeats(uint32_t repeats) override {
        record("segment(" + name + ").SetRepeats(" + hex(repeats) + ")");
        return S_OK;
    }
    HRESULT Download(IDirectMusicPerformance8*) override {
        record("segment(" + name + ").Download()");
        return S_OK;
    }
    const std::string name;
};

// The cast holds only for segments that FakeLoader made. Null gets a name too, so a call can be
// logged before its argument is checked.
std::string nameOf(IDirectMusicSegment8* segment) {
    return segment == nullptr ? "null" : static_cast<FakeSegment*>(segment)->name;
}

class FakePath final : public platform::RefCounted<IDirectMusicAudioPath8>, Alive {
public:
    uint32_t Release() override {
        record("path.Release()");
        return RefCounted::Release();
    }
    // The channel and stage are logged but do not affect the answer, which is the primary segment
    // or E_NOINTERFACE when there is none.
    HRESULT GetObjectInPath(uint32_t pchannel, uint32_t stage, uint32_t, uint32_t,
                            IDirectMusicSegment8** object) override {
        record("path.GetObjectInPath(" + hex(pchannel) + ", " + hex(stage) + ")");
        *object = nullptr;
        if (playing_primary == nullptr)
            return E_NOINTERFACE;
        // The caller gets a reference of its own and has to release it.
        playing_primary->AddRef();
        *object = playing_primary;
        return S_OK;
    }
    IDirectMusicSegment8* playing_primary = nullptr; // not owned: the performance holds it

private:
    // Defined below `the_path`, which it has to clear.
    ~FakePath() override;
};

// Lets the performance reach the path without owning it. A newer path takes the place of an older
// one, which then hears of no further change of the primary segment.
FakePath* the_path = nullptr;

FakePath::~FakePath() {
    // An older path that goes away must not detach the newer one.
    if (the_path == this)
        the_path = nullptr;
}

class FakePerformance final : public platform::RefCounted<IDirectMusicPerformance8>, Alive {
public:
    uint32_t Release() override {
        record("performance.Release()");
        return RefCounted::Release();
    }
    HRESULT InitAudio(WindowHandle, uint32_t type, uint32_t channels, uint32_t flags) override {
        record("performance.InitAudio(" + std::to_string(type) + ", " + std::to_string(channels) + ", " +
               hex(flags) + ")");
        // A result is a failure when it is negative, so any success code opens the performance,
        // and a failing InitAudio leaves it refusing to play.
        open = doubles::audio.init_audio >= 0;
        return doubles::audio.init_audio;
    }
    HRESULT CreateStandardAudioPath(uint32_t type, uint32_t channels, bool activate,
                                    IDirectMusicAudioPath8** path) override {
        record("performance.CreateStandardAudioPath(" + std::to_string(type) + ", " +
               std::to_string(channels) + ", " + (activate ? "true" : "false") + ")");
        if (doubles::audio.create_path < 0)
            return doubles::audio.create_path;
        // A new path knows of no primary segment until the next `hold`, so one that already plays
        // is not found through it.
        the_path = new FakePath;
        *path = the_path;
        return S_OK;
    }
    HRESULT PlaySegmentEx(IDirectMusicSegment8* segment, uint32_t flags, int64_t start,
                          IDirectMusicAudioPath8* path) override {
        // Logged ahead of the check, so a refused play shows in the calls as well.
        record("performance.PlaySegmentEx(" + nameOf(segment) + ", " + hex(flags) + ", " +
               std::to_string(start) + ", " + (path == nullptr ? "no path" : "path") + ")");
        if (!open)
            return DSERR_UNINITIALIZED;
        // Secondary sounds pile up, the same name more than once if played again, while a primary
        // segment replaces the one before.
        if ((flags & DMUS_SEGF_SECONDARY) != 0) {
            doubles::audio.secondaries.push_back(nameOf(segment));
        } else {
            doubles::audio.primary = nameOf(segment);
            hold(segment);
        }
        return S_OK;
    }
    HRESULT StopEx(IDirectMusicSegment8* segment, int64_t time, uint32_t flags) override {
        record("performance.StopEx(" + nameOf(segment) + ", " + std::to_string(time) + ", " +
               std::to_string(flags) + ")");
        if (segment == nullptr)
            return E_POINTER;
        auto& sounds = doubles::audio.secondaries;
        // Drops every entry of that name: with a, b, a playing, stopping a leaves only b.
        sounds.erase(std::remove(sounds.begin(), sounds.end(), nameOf(segment)), sounds.end());
        if (doubles::audio.primary == nameOf(segment)) {
            doubles::audio.primary.clear();
            hold(nullptr);
        }
        return S_OK;
    }
    HRESULT Stop(int64_t, uint32_t) override {
        record("performance.Stop()");
        doubles::audio.primary.clear();
        doubles::audio.secondaries.clear();
        hold(nullptr);
        return S_OK;
    }
    // Closing only bars further plays until the next successful InitAudio. What `audio` lists as
    // playing and the held reference stay until Stop or StopEx.
    HRESULT CloseDown() override {
        record("performance.CloseDown()");
        open = false;
        return S_OK;
    }

private:
    // Also clears the borrowed pointer in the path, which may outlive the performance.
    ~FakePerformance() override { hold(nullptr); }
    // Changes the held reference and the path's pointer together, because that pointer is good
    // only while `primary_held` keeps the segment alive.
    void hold(IDirectMusicSegment8* segment) {
        platform::holdReference(primary_held, segment);
        if (the_path != nullptr)
            the_path->playing_primary = segment;
    }
    bool open = false;
    IDirectMusicSegment8* primary_held = nullptr;
};

class FakeLoader final : public platform::RefCounted<IDirectMusicLoader8>, Alive {
public:
    // Logged before the count drops, so "loader.Release()" comes ahead of the
    // "loader.ClearCache()" that the destructor logs.
    uint32_t Release() override {
        record("loader.Release()");
        return RefCounted::Release();
    }
    HRESULT EnableCache(bool enable) override {
        record(std::string("loader.EnableCache(") + (enable ? "true" : "false") + ")");
        // Switching the cache off stops new entries only; segments already cached are still found.
        caching = enable;
        return S_OK;
    }
    HRESULT SetSearchDirectory(const char* directory) override {
        record(std::string("loader.SetSearchDirectory(") + directory + ")");
        // The directory must match an entry exactly, final '/' included. After a failure the
        // previous search directory stays in force.
        if (doubles::audio.directories.count(directory) == 0)
            return DMUS_E_LOADER_BADPATH;
        search = directory;
        return S_OK;
    }
    HRESULT LoadObjectFromFile(const char* file_name, IDirectMusicSegment8** segment) override {
        record(std::string("loader.LoadObjectFromFile(") + file_name + ")");
        // Joined as they stand: "music/" and "a.sgt" look up "music/a.sgt". The full path is also
        // the cache key, so equal file names in two directories stay apart.
        const std::string full = search + file_name;
        // A hit is not counted as a file read, and it succeeds even if the test has since removed
        // the file.
        if (auto cached = cache.find(full); cached != cache.end()) {
            cached->second->AddRef();
            *segment = cached->second;
            return S_OK;
        }
        auto file = doubles::audio.files.find(full);
        if (file == doubles::audio.files.end())
            return DMUS_E_LOADER_BADPATH;
        // Counted before the content is judged: a "bad" file is a read each time, as it does not
        // reach the cache.
        ++doubles::audio.file_reads;
        if (file->second == "bad")
            return E_FAIL;
        auto* loaded = new FakeSegment(full);
        if (caching) {
            // One reference for the cache, besides the one the caller receives.
            loaded->AddRef();
            cache[full] = loaded;
        }
        *segment = loaded;
        return S_OK;
    }
    // Gives up only the cache's references, so a segment that the host or the performance still
    // holds lives on. The entries go even when the preset result is a failure.
    HRESULT ClearCache() override {
        record("loader.ClearCache()");
        for (auto& entry : cache)
            entry.second->Release();
        cache.clear();
        return doubles::audio.clear_cache;
    }

private:
    ~FakeLoader() override { ClearCache(); }
    bool caching = false;
    std::string search;
    std::map<std::string, IDirectMusicSegment8*> cache;
};

// Media.

class FakeGraph;
FakeGraph* current_graph = nullptr;

// One object answers for all three interfaces with one reference count, so each pointer obtained
// from a Query method needs its own Release.
class FakeGraph final : public platform::RefCounted<IGraphBuilder, IMediaControl, IMediaEventEx> {
public:
    // The running total numbers the graph in the log, as in "graph2.Run()".
    FakeGraph() : number(++doubles::media.graphs_created) {
        ++doubles::media.live_graphs;
        // The first graph created after the test set these events takes them all. No message is
        // posted for them, since no window is set yet.
        for (int32_t code : doubles::media.pending_events)
            events.push_back(Event{code, {}});
        doubles::media.pending_events.clear();
        current_graph = this;
    }
    HRESULT RenderFile(const char* file) override {
        note("RenderFile(" + std::string(file) + ")");
        file_name = file;
        return S_OK;
    }
    HRESULT QueryMediaControl(IMediaControl** control) override {
        note("QueryMediaControl()");
        AddRef();
        *control = this;
        return S_OK;
    }
    HRESULT QueryMediaEvent(IMediaEventEx** event) override {
        note("QueryMediaEvent()");
        AddRef();
        *event = this;
        return S_OK;
    }
    HRESULT Run() override {
        note("Run()");
        doubles::media.playing = file_name;
        return S_OK;
    }
    // `param` is only logged. Events queued before this call bring no message; they wait for
    // GetEvent.
    HRESULT SetNotifyWindow(WindowHandle window, uint32_t message, intptr_t param) override {
        note("SetNotifyWindow(" + std::string(window == nullptr ? "none" : "window") + ", " + hex(message) +
             ", " + std::to_string(param) + ")");
        notify_window = window;
        notify_message = message;
        return S_OK;
    }
    // Does not wait: the timeout is only logged, and an empty queue answers E_ABORT at once with
    // the outputs unwritten.
    HRESULT GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeout) override {
        note("GetEvent(" + std::to_string(timeout) + ")");
        if (events.empty())
            return E_ABORT;
        *code = events.front().code;
        // A missing element's description is handed out in memory of its own,
        // so that reading it after FreeEventParams is a use after free.
        *param1 = 11;
        if (*code == EC_MISSING_ELEMENT) {
            const std::string& text = events.front().text;
            char* copy = new char[text.size() + 1];
            // `copy` returns the number of characters copied, which is the terminator's index:
            // "abc" fills 0 to 2 and the zero goes to 3, the last of the four bytes.
            copy[text.copy(copy, text.size())] = '\0';
            *param1 = reinterpret_cast<intptr_t>(copy);
        }
        // Only now, since `text` above refers into the front event.
        events.pop_front();
        *param2 = 22;
        ++doubles::media.unfreed_params;
        return S_OK;
    }
    // Takes back exactly what GetEvent gave. Parameters that do not match still get S_OK but leave
    // `unfreed_params` raised, which is where a test sees the mistake. The code decides whether
    // `param1` is memory to delete.
    HRESULT FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) override {
        note("FreeEventParams(" + std::to_string(code) + ")");
        if (code == EC_MISSING_ELEMENT && param2 == 22) {
            delete[] reinterpret_cast<char*>(param1);
            --doubles::media.unfreed_params;
        } else if (param1 == 11 && param2 == 22) {
            --doubles::media.unfreed_params;
        }
        return S_OK;
    }
    void queue(int32_t code, std::string text = {}) {
        // Queued before the message is posted, so whoever handles the message finds the event.
        events.push_back(Event{code, std::move(text)});
        if (notify_window != nullptr)
            platform::postMessage(notify_window, notify_message, 0, 0);
    }

private:
    ~FakeGraph() override {
        note("released");
        --doubles::media.live_graphs;
        // A graph whose file is not the one playing leaves the entry alone.
        if (doubles::media.playing == file_name)
            doubles::media.playing.clear();
        if (current_graph == this)
            current_graph = nullptr;
    }
    void note(const std::string& call) {
        doubles::media.calls.push_back("graph" + std::to_string(number) + "." + call);
    }
    struct Event {
        int32_t code;
        std::string text;
    };
    int number;
    std::string file_name;
    std::deque<Event> events;
    WindowHandle notify_window = nullptr;
    uint32_t notify_message = 0;
};

} // namespace

// The output is cleared first, so a preset failure leaves the caller with null. The two creation
// functions below do the same.
HRESULT platform::createMusicLoader(IDirectMusicLoader8** loader) {
    *loader = nullptr;
    if (doubles::audio.create_loader < 0)
        return doubles::audio.create_loader;
    *loader = new FakeLoader;
    return S_OK;
}

HRESULT platform::createMusicPerformance(IDirectMusicPerformance8** performance) {
    *performance = nullptr;
    if (doubles::audio.create_performance < 0)
        return doubles::audio.create_performance;
    *performance = new FakePerformance;
    return S_OK;
}

void platform::prepareMediaPlayer() {}

int platform::takeAbandonedMediaGraphs() {
    // Reads and zeroes in one step: a preset 2 is answered once, then 0.
    return std::exchange(doubles::media.abandoned_graphs, 0);
}

HRESULT platform::createFilterGraph(IGraphBuilder** graph) {
    *graph = nullptr;
    if (doubles::media.create_graph < 0)
        return doubles::media.create_graph;
    *graph = new FakeGraph;
    return S_OK;
}

// Without a current graph the event is dropped; `pending_events` is the way to have one waiting at
// creation.
void doubles::completeMedia(int32_t code) {
    if (current_graph != nullptr)
        current_graph->queue(code);
}

void doubles::missElement(const std::string& description) {
    if (current_graph != nullptr)
        current_graph->queue(EC_MISSING_ELEMENT, description);
}

// Release the fakes first: this zeroes the live counts, which the destructors of remaining objects
// would still lower.
void doubles::resetAudio() {
    audio = AudioDouble{};
    media = MediaDouble{};
}
