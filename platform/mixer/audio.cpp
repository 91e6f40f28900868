// The audio engine on SDL2_mixer: the COM-style loader, performance and
// segments here, over the mixing engine of platform/mixer/engine.h.
//
// Every segment is decoded whole into a clip in the output's format, once, and
// the engine mixes the clips itself in SDL_mixer's music hook: the song (the
// newest primary segment whose clip is ready) and every sound over it. A song
// repeats at the end of its music (platform/mixer/repeats.h), so it loops
// without a gap and without the synthesiser's silent tail.
//
// Decoding a MIDI file (the synthesiser reads its instruments and renders the
// whole song) or a long compressed file takes long, so it runs on the decoder
// thread while frames go on; a segment plays from the first mix after its clip is
// ready, and a song that replaces another leaves the old one playing until
// then. What is quick to decode (WAV, AIFF, VOC) is decoded at once, and every
// file is checked when it is loaded, so that what cannot be played fails there.
//
// Threads: the main thread owns the COM-style objects and their counts; the
// decoder thread fills a clip and then publishes it (`Clip::state`); the audio
// thread reads ready clips and the list of voices under the mixer's lock, never
// frees anything and never takes another lock. The main thread drops finished
// voices. CloseDown unhooks the mixer, joins the decoder and closes the output,
// in that order.
//
// SDL's audio is initialised and the output opened on the main thread, in
// InitAudio, never on a thread of their own beside the rest of the start-up:
// SDL 2's SDL_InitSubSystem(SDL_INIT_AUDIO) also counts the events subsystem,
// in a plain array without a lock, and the main thread reads that count
// meanwhile (the input system's SDL_WasInit; every message pump's), and
// SDL_mixer inits SDL's audio itself when its count is 0, so no entry point
// that leaves the counts alone will do.
#include "platform/audio.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/common/ref_counted.h"
#include "platform/directory.h"
#include "platform/mixer/engine.h"
#include "platform/mixer/mixer_library.h"

namespace {

const char* const timidity_config = "/etc/timidity/freepats.cfg";

class Segment final : public platform::RefCounted<IDirectMusicSegment8> {
public:
    explicit Segment(std::vector<char> data) : file(std::move(data)) {}

    HRESULT SetRepeats(uint32_t count) override {
        repeats = count;
        return S_OK;
    }

    HRESULT Download(IDirectMusicPerformance8* performance) override {
        if (performance == nullptr)
            return E_POINTER;
        return prepare() ? S_OK : E_FAIL;
    }

    // Decodes the file now or has the decoder do it, once; false when the file
    // is no audio the engine can play or the output is closed.
    bool prepare() {
        if (clip != nullptr)
            return clip->state() != mixer::Clip::State::failed;
        return mixer::makeClip(file, clip);
    }

    uint64_t passes() const {
        return repeats == DMUS_SEG_REPEAT_INFINITE ? mixer::without_end : uint64_t{repeats} + 1;
    }

    std::shared_ptr<mixer::Clip> clip; // once prepared

private:
    std::vector<char> file; // until prepared
    uint32_t repeats = 0;
};

class Performance;

class AudioPath final : public platform::RefCounted<IDirectMusicAudioPath8> {
public:
    explicit AudioPath(Performance* owner);
    HRESULT GetObjectInPath(uint32_t pchannel, uint32_t stage, uint32_t buffer, uint32_t index,
                            IDirectMusicSegment8** object) override;

private:
    ~AudioPath() override;
    Performance* performance;
};

class Performance final : public platform::RefCounted<IDirectMusicPerformance8> {
public:
    HRESULT InitAudio(WindowHandle, uint32_t, uint32_t, uint32_t) override {
        if (open)
            return DMUS_E_ALREADY_INITED;
        const mixer::Library* library = mixer::library();
        if (library == nullptr)
            return E_FAIL; // as for no device: ORVEN runs silent
        if (!audio_subsystem) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                return E_FAIL;
            audio_subsystem = true;
        }
        // Every music decoder is loaded now, so that none is loaded later while
        // the decoder thread reads their table.
        library->Init(MIX_INIT_FLAC | MIX_INIT_MOD | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_MID |
                      MIX_INIT_OPUS);
        // The MIDI synthesiser reads its configuration when the output opens.
        library->SetTimidityCfg(timidity_config);
        std::optional<mixer::Output> output;
        if (library->OpenAudio(mixer::output_rate, AUDIO_S16SYS, mixer::output_channels,
                               mixer::output_buffer_frames) == 0)
            output = mixer::openOutput();
        if (!output) {
            // SDL's audio stays up until CloseDown: taking it down waits for the
            // thread that watches for devices to come (ALSA's looks every
            // 100 ms), which would hold up the first frame.
            library->Quit();
            return E_FAIL;
        }
        voices.open(output->channels);
        mixer::startDecoder();
        open = true;
        return S_OK;
    }

    HRESULT CreateStandardAudioPath(uint32_t, uint32_t, bool, IDirectMusicAudioPath8** path) override {
        if (path == nullptr)
            return E_POINTER;
        *path = new AudioPath(this);
        return S_OK;
    }

    HRESULT PlaySegmentEx(IDirectMusicSegment8* segment, uint32_t flags, int64_t,
                          IDirectMusicAudioPath8*) override {
        if (!open)
            return DSERR_UNINITIALIZED;
        if (segment == nullptr)
            return E_POINTER;
        auto* playable = static_cast<Segment*>(segment);
        if (!playable->prepare())
            return E_FAIL;
        voices.collect();
        const bool primary = (flags & DMUS_SEGF_SECONDARY) == 0;
        voices.add({playable->clip, primary, playable->passes()});
        if (primary)
            holdPrimary(playable);
        return S_OK;
    }

    HRESULT StopEx(IDirectMusicSegment8* segment, int64_t, uint32_t) override {
        if (segment == nullptr)
            return E_POINTER;
        if (!open)
            return DSERR_UNINITIALIZED;
        auto* stopped = static_cast<Segment*>(segment);
        if (stopped->clip != nullptr)
            voices.stop(stopped->clip.get());
        if (stopped == primary_segment)
            holdPrimary(nullptr);
        voices.collect();
        return S_OK;
    }

    HRESULT Stop(int64_t, uint32_t) override {
        if (!open)
            return DSERR_UNINITIALIZED;
        voices.stop(nullptr);
        holdPrimary(nullptr);
        voices.collect();
        return S_OK;
    }

    HRESULT CloseDown() override {
        if (open) {
            Stop(0, 0);
            voices.close();
            mixer::stopDecoder();
            voices.collect();
            mixer::sdlMixer().CloseAudio();
            mixer::sdlMixer().Quit();
            open = false;
        }
        // SDL's audio itself stays up, its output closed, until the process
        // ends (platform/system.h): taking it down waits for the thread that
        // watches for devices to come, and ALSA's looks only every 100 ms.
        return S_OK;
    }

    // The primary segment while it sounds or waits for its clip.
    Segment* primary() {
        if (!open || primary_segment == nullptr || !voices.primarySounds(primary_segment->clip.get()))
            return nullptr;
        return primary_segment;
    }

private:
    ~Performance() override {
        CloseDown();
        holdPrimary(nullptr);
    }

    void holdPrimary(Segment* segment) { platform::holdReference(primary_segment, segment); }

    bool open = false;
    bool audio_subsystem = false; // SDL's, held from InitAudio to the process's end
    mixer::Mixer voices;
    Segment* primary_segment = nullptr; // the latest played as the primary segment
};

AudioPath::AudioPath(Performance* owner) : performance(owner) {
    performance->AddRef();
}

AudioPath::~AudioPath() {
    performance->Release();
}

HRESULT AudioPath::GetObjectInPath(uint32_t, uint32_t stage, uint32_t, uint32_t,
                                   IDirectMusicSegment8** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    Segment* song = stage == DMUS_PATH_PRIMARY_BUFFER ? performance->primary() : nullptr;
    if (song == nullptr)
        return E_NOINTERFACE;
    song->AddRef();
    *object = song;
    return S_OK;
}

class Loader final : public platform::RefCounted<IDirectMusicLoader8> {
public:
    HRESULT EnableCache(bool enable) override {
        caching = enable;
        if (!enable)
            ClearCache();
        return S_OK;
    }

    HRESULT SetSearchDirectory(const char* directory) override {
        if (directory == nullptr)
            return E_POINTER;
        std::string wanted = directory;
        if (wanted.empty() || !platform::isDirectory(wanted))
            return DMUS_E_LOADER_BADPATH;
        if (wanted.back() != platform::path_separator)
            wanted += platform::path_separator;
        search_directory = wanted;
        return S_OK;
    }

    HRESULT LoadObjectFromFile(const char* file_name, IDirectMusicSegment8** segment) override {
        if (file_name == nullptr || segment == nullptr)
            return E_POINTER;
        const std::string full_path =
            file_name[0] == platform::path_separator ? file_name : search_directory + file_name;
        if (auto cached = cache.find(full_path); cached != cache.end()) {
            cached->second->AddRef();
            *segment = cached->second;
            return S_OK;
        }
        if (platform::isDirectory(full_path))
            return DMUS_E_LOADER_BADPATH;
        std::ifstream file(full_path, std::ios::binary);
        if (!file)
            return DMUS_E_LOADER_BADPATH;
        std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (file.bad())
            return DMUS_E_LOADER_BADPATH;
        auto* loaded = new Segment(std::move(bytes));
        // With the output open the file is checked (and its decoding begun) now,
        // so that what cannot be played fails here; otherwise that waits for the
        // download.
        if (mixer::openOutput() && !loaded->prepare()) {
            loaded->Release();
            return E_FAIL;
        }
        if (caching) {
            loaded->AddRef();
            cache.emplace(full_path, loaded);
        }
        *segment = loaded;
        return S_OK;
    }

    HRESULT ClearCache() override {
        for (auto& entry : cache)
            entry.second->Release();
        cache.clear();
        return S_OK;
    }

private:
    ~Loader() override { ClearCache(); }

    bool caching = false;
    std::string search_directory;
    std::map<std::string, Segment*> cache; // by full path, one reference each
};

} // namespace

HRESULT platform::createMusicLoader(IDirectMusicLoader8** loader) {
    if (loader == nullptr)
        return E_POINTER;
    *loader = new Loader;
    return S_OK;
}

HRESULT platform::createMusicPerformance(IDirectMusicPerformance8** performance) {
    if (performance == nullptr)
        return E_POINTER;
    *performance = new Performance;
    return S_OK;
}
