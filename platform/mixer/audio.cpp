// The audio engine on SDL2_mixer.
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

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "platform/common/midi_file.h"
#include "platform/common/ref_counted.h"
#include "platform/directory.h"
#include "platform/mixer/mixer_library.h"
#include "platform/mixer/mp3_length.h"
#include "platform/mixer/repeats.h"

namespace {

constexpr int output_rate = 44100;
constexpr int output_channels = 2;
// 23 ms at 44100 Hz: a sound is heard within one tick and one buffer.
constexpr int output_buffer_frames = 1024;
const char* const timidity_config = "/etc/timidity/freepats.cfg";
// Four days at 44100 Hz: a MIDI file's length is bounded before it becomes frames.
constexpr double longest_period = 1ull << 34;
// The synthesiser renders a whole song before it plays, and CloseDown waits for
// the song it renders: a MIDI file of a hundred bytes can hold hours of music
// (gigabytes of audio, and a quit held up while it renders). Longer music than
// this is refused as a file that cannot be played.
constexpr double longest_midi_music = 30 * 60;
// In frames of the file: how far an MP3 file's decoded audio may be from its
// header's length for the header to be believed.
constexpr double mp3_agreement_frames = 4;

struct Output {
    int rate;
    int channels;
};

// SDL_mixer while the output is open; everything below that runs only then
// calls it through this.
const mixer::Library& sdlMixer() {
    return *mixer::openedLibrary();
}

// The open output's format; nothing while the output is closed.
std::optional<Output> openOutput() {
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    const mixer::Library* library = mixer::openedLibrary();
    if (library == nullptr || library->QuerySpec(&rate, &format, &channels) == 0)
        return std::nullopt;
    return Output{rate, channels};
}

// Where a file's music ends, when the file says so: a MIDI file's tracks, an
// MP3 file's gapless header.
struct MusicEnd {
    double seconds;
    // How far the decoded audio's length may be from it for the file to be
    // believed; nothing when it may be any (a MIDI file's audio is longer by
    // its ringing tail, as long as that is).
    std::optional<double> agrees_within;
};

// A file's audio, decoded once, in the output's format; shared by its segment,
// the decoder and the voices that play it.
class Clip {
public:
    enum class State { waiting, ready, failed };

    // `music`: nothing when all of the file's audio is its music.
    Clip(std::vector<char> file, Output output, std::optional<MusicEnd> music)
        : file(std::move(file)), output(output), music(music) {}

    State state() const { return current.load(std::memory_order_acquire); }

    // Decodes the file, on one thread, and publishes the result.
    void decode() {
        Mix_Chunk* chunk = nullptr;
        if (file.size() <= INT_MAX)
            chunk = sdlMixer().LoadWAV_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1);
        std::vector<char>().swap(file);
        if (chunk == nullptr) {
            fail();
            return;
        }
        samples.resize(chunk->alen / sizeof(int16_t));
        // A file that decodes to no audio has no buffer at all.
        if (!samples.empty())
            std::memcpy(samples.data(), chunk->abuf, samples.size() * sizeof(int16_t));
        sdlMixer().FreeChunk(chunk);
        period = samples.size() / static_cast<size_t>(output.channels);
        const double decoded_seconds = static_cast<double>(period) / output.rate;
        if (music &&
            (!music->agrees_within || std::abs(decoded_seconds - music->seconds) <= *music->agrees_within))
            period =
                static_cast<size_t>(std::llround(std::min(music->seconds * output.rate, longest_period)));
        current.store(State::ready, std::memory_order_release);
    }

    void fail() { current.store(State::failed, std::memory_order_release); }

    // Only once ready.
    mixer::Repeats repeats(uint64_t passes) const {
        return {samples.data(), samples.size() / static_cast<size_t>(output.channels), output.channels,
                period, passes};
    }

private:
    std::vector<char> file; // until decoded
    Output output;
    std::optional<MusicEnd> music;
    std::vector<int16_t> samples;
    size_t period = 0;
    std::atomic<State> current{State::waiting};
};

// The thread that decodes clips, oldest request first.
class Decoder {
public:
    ~Decoder() { stop(); }

    void start() {
        stopping = false;
        thread = std::thread([this] { run(); });
    }

    // Joins the thread once the clip it decodes is done; clips still waiting fail.
    void stop() {
        if (!thread.joinable())
            return;
        std::deque<std::shared_ptr<Clip>> dropped;
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            dropped.swap(waiting);
        }
        wake.notify_one();
        thread.join();
        for (const auto& clip : dropped)
            clip->fail();
    }

    // The clip fails at once when the thread does not run.
    void request(std::shared_ptr<Clip> clip) {
        bool queued = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!stopping && thread.joinable()) {
                waiting.push_back(clip);
                queued = true;
            }
        }
        if (queued)
            wake.notify_one();
        else
            clip->fail();
    }

private:
    void run() {
        for (;;) {
            std::shared_ptr<Clip> next;
            {
                std::unique_lock<std::mutex> hold(lock);
                wake.wait(hold, [this] { return stopping || !waiting.empty(); });
                if (stopping)
                    return;
                next = std::move(waiting.front());
                waiting.pop_front();
            }
            next->decode();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Clip>> waiting;
    bool stopping = false;
    std::thread thread;
};

// The output is the process's one (SDL_mixer has one), and so is its decoder.
Decoder decoder;

// The formats SDL_mixer decodes itself, quickly, without a music decoder.
bool decodesAtOnce(const std::vector<char>& file) {
    if (file.size() < 4)
        return true; // and fails at once
    return std::memcmp(file.data(), "FORM", 4) == 0 || std::memcmp(file.data(), "Crea", 4) == 0 ||
           (std::memcmp(file.data(), "RIFF", 4) == 0 &&
            !midi::looksLikeMidi(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
}

// Whether a music decoder takes the file: it reads the headers only.
bool musicDecoderTakes(const std::vector<char>& file) {
    if (file.size() > INT_MAX)
        return false;
    Mix_Music* music =
        sdlMixer().LoadMUS_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), SDL_TRUE);
    if (music == nullptr)
        return false;
    sdlMixer().FreeMusic(music);
    return true;
}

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
            return clip->state() != Clip::State::failed;
        const std::optional<Output> output = openOutput();
        if (!output)
            return false;
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
        if (decodesAtOnce(file)) {
            clip = std::make_shared<Clip>(std::move(file), *output, std::nullopt);
            clip->decode();
            return clip->state() == Clip::State::ready;
        }
        std::optional<MusicEnd> music;
        if (midi::looksLikeMidi(bytes, file.size())) {
            const auto seconds = midi::musicSeconds(bytes, file.size());
            if (!seconds || *seconds > longest_midi_music)
                return false;
            music = MusicEnd{*seconds, std::nullopt};
        } else if (!musicDecoderTakes(file)) {
            return false;
        } else if (const auto mp3 = mp3::gaplessMusic(bytes, file.size())) {
            // A cut or damaged file's header tells of music it does not hold;
            // decoded whole, a file is a frame or two from it.
            music = MusicEnd{mp3->seconds, mp3_agreement_frames * mp3->frame_seconds};
        }
        clip = std::make_shared<Clip>(std::move(file), *output, music);
        decoder.request(clip);
        return true;
    }

    uint64_t passes() const {
        return repeats == DMUS_SEG_REPEAT_INFINITE ? mixer::without_end : uint64_t{repeats} + 1;
    }

    std::shared_ptr<Clip> clip; // once prepared

private:
    std::vector<char> file; // until prepared
    uint32_t repeats = 0;
};

// One play of a clip.
struct Voice {
    std::shared_ptr<Clip> clip;
    bool primary;
    uint64_t passes;
    uint64_t played = 0; // frames mixed so far
    bool finished = false;
};

// The voices, and the music hook that mixes them on the audio thread.
class Mixer {
public:
    void open(int output_width) {
        channels = output_width;
        sdlMixer().HookMusic(&Mixer::mix, this);
    }
    // Once this returns the hook runs no more.
    void close() { sdlMixer().HookMusic(nullptr, nullptr); }

    void add(Voice voice) {
        std::lock_guard<std::mutex> hold(lock);
        voices.push_back(std::move(voice));
    }

    // Ends every voice of the clip, or every voice for no clip.
    void stop(const Clip* clip) {
        std::lock_guard<std::mutex> hold(lock);
        for (Voice& voice : voices)
            if (clip == nullptr || voice.clip.get() == clip)
                voice.finished = true;
    }

    // Whether a primary voice of the clip sounds or waits for its clip.
    bool primarySounds(const Clip* clip) {
        std::lock_guard<std::mutex> hold(lock);
        for (const Voice& voice : voices)
            if (voice.primary && !voice.finished && voice.clip.get() == clip)
                return true;
        return false;
    }

    // Drops the finished voices; what they held is freed here, on the main thread.
    void collect() {
        std::vector<Voice> finished;
        std::lock_guard<std::mutex> hold(lock);
        for (auto voice = voices.begin(); voice != voices.end();) {
            if (voice->finished) {
                finished.push_back(std::move(*voice));
                voice = voices.erase(voice);
            } else {
                ++voice;
            }
        }
        // `finished` is destroyed after the lock is let go: it was declared first.
    }

private:
    static void SDLCALL mix(void* self, Uint8* stream, int bytes) {
        static_cast<Mixer*>(self)->mixInto(reinterpret_cast<int16_t*>(stream),
                                           static_cast<size_t>(bytes) / sizeof(int16_t));
    }

    void mixInto(int16_t* stream, size_t values) {
        std::lock_guard<std::mutex> hold(lock);
        const size_t frames = values / static_cast<size_t>(channels);
        sum.assign(values, 0);
        settlePrimaries();
        for (Voice& voice : voices) {
            if (voice.finished || voice.clip->state() != Clip::State::ready)
                continue;
            const mixer::Repeats repeats = voice.clip->repeats(voice.passes);
            repeats.addTo(sum.data(), voice.played, frames);
            voice.played += frames;
            if (voice.played >= repeats.length())
                voice.finished = true;
        }
        for (size_t i = 0; i < values; ++i)
            stream[i] = static_cast<int16_t>(std::clamp<int32_t>(sum[i], INT16_MIN, INT16_MAX));
    }

    // The newest primary voice whose clip is ready is the song: older primary
    // voices end there, newer ones wait for their clips. A clip that failed
    // ends its voices.
    void settlePrimaries() {
        bool newer_sounds = false;
        for (auto voice = voices.rbegin(); voice != voices.rend(); ++voice) {
            if (voice->finished)
                continue;
            const Clip::State state = voice->clip->state();
            if (state == Clip::State::failed) {
                voice->finished = true;
            } else if (voice->primary) {
                if (newer_sounds)
                    voice->finished = true;
                else if (state == Clip::State::ready)
                    newer_sounds = true;
            }
        }
    }

    std::mutex lock;
    std::vector<Voice> voices; // oldest first
    std::vector<int32_t> sum;  // the audio thread's alone
    int channels = output_channels;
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
        std::optional<Output> output;
        if (library->OpenAudio(output_rate, AUDIO_S16SYS, output_channels, output_buffer_frames) == 0)
            output = openOutput();
        if (!output) {
            // SDL's audio stays up until CloseDown: taking it down waits for the
            // thread that watches for devices to come (ALSA's looks every
            // 100 ms), which would hold up the first frame.
            library->Quit();
            return E_FAIL;
        }
        voices.open(output->channels);
        decoder.start();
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
            decoder.stop();
            voices.collect();
            sdlMixer().CloseAudio();
            sdlMixer().Quit();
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
    Mixer voices;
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
        if (openOutput() && !loaded->prepare()) {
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
