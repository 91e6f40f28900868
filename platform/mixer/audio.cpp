// The audio engine on SDL2_mixer.
//
// Every segment is decoded whole into a chunk in the output's format (44100 Hz,
// signed 16-bit, stereo), so a repeating song loops without a gap and a sound
// starts on the next mix. Channel 0 is kept for the primary segment; sounds take
// any other free channel. A channel holds a reference to the segment it plays,
// taken back on the main thread once the channel has fallen silent, so a chunk
// is never freed under the mixer.
#include "platform/audio.h"

#include <climits>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "platform/directory.h"

namespace {

constexpr int output_rate = 44100;
constexpr Uint16 output_format = AUDIO_S16LSB;
constexpr int output_channels = 2;
// 23 ms at 44100 Hz: a sound is heard within one tick and one buffer.
constexpr int output_buffer_frames = 1024;
constexpr int primary_channel = 0;
const char* const timidity_config = "/etc/timidity/freepats.cfg";

bool outputOpen() {
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    return Mix_QuerySpec(&frequency, &format, &channels) != 0;
}

class Segment final : public IDirectMusicSegment8 {
public:
    explicit Segment(std::vector<char> data) : bytes(std::move(data)) {}

    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
        const uint32_t left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT SetRepeats(uint32_t count) override {
        repeats = count;
        return S_OK;
    }

    HRESULT Download(IDirectMusicPerformance8* performance) override {
        if (performance == nullptr)
            return E_POINTER;
        return decode() ? S_OK : E_FAIL;
    }

    // Decodes the file's bytes into a chunk, once; needs an open output.
    bool decode() {
        if (chunk != nullptr)
            return true;
        if (!outputOpen())
            return false;
        chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
        if (chunk != nullptr)
            std::vector<char>().swap(bytes);
        return chunk != nullptr;
    }

    int loops() const {
        return repeats == DMUS_SEG_REPEAT_INFINITE ? -1 : static_cast<int>(repeats & INT_MAX);
    }

    Mix_Chunk* chunk = nullptr;

private:
    ~Segment() override {
        if (chunk != nullptr)
            Mix_FreeChunk(chunk);
    }

    uint32_t references = 1;
    std::vector<char> bytes; // the file, until it is decoded
    uint32_t repeats = 0;
};

class Performance;

class AudioPath final : public IDirectMusicAudioPath8 {
public:
    explicit AudioPath(Performance* owner);

    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override;
    HRESULT GetObjectInPath(uint32_t pchannel, uint32_t stage, uint32_t buffer, uint32_t index,
                            IDirectMusicSegment8** object) override;

private:
    ~AudioPath() override = default;
    uint32_t references = 1;
    Performance* performance;
};

class Performance final : public IDirectMusicPerformance8 {
public:
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
        const uint32_t left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT InitAudio(WindowHandle, uint32_t, uint32_t channels, uint32_t) override {
        if (open)
            return DMUS_E_ALREADY_INITED;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return E_FAIL;
        Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_MID);
        // The MIDI synthesiser reads its instruments when the output opens.
        Mix_SetTimidityCfg(timidity_config);
        if (Mix_OpenAudio(output_rate, output_format, output_channels, output_buffer_frames) != 0) {
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return E_FAIL;
        }
        const int count = channels > 1 ? static_cast<int>(channels) : 2;
        Mix_AllocateChannels(count);
        Mix_ReserveChannels(1); // channel 0 is the primary segment's alone
        playing.assign(count, nullptr);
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
        if (!playable->decode())
            return E_FAIL;
        collectSilent();
        const int wanted = (flags & DMUS_SEGF_SECONDARY) != 0 ? -1 : primary_channel;
        const int channel = Mix_PlayChannel(wanted, playable->chunk, playable->loops());
        if (channel < 0)
            return E_FAIL;
        holdOn(channel, playable);
        return S_OK;
    }

    HRESULT StopEx(IDirectMusicSegment8* segment, int64_t, uint32_t) override {
        if (segment == nullptr)
            return E_POINTER;
        if (!open)
            return DSERR_UNINITIALIZED;
        for (size_t channel = 0; channel < playing.size(); ++channel) {
            if (playing[channel] == segment) {
                Mix_HaltChannel(static_cast<int>(channel));
                holdOn(static_cast<int>(channel), nullptr);
            }
        }
        return S_OK;
    }

    HRESULT Stop(int64_t, uint32_t) override {
        if (!open)
            return DSERR_UNINITIALIZED;
        Mix_HaltChannel(-1);
        for (size_t channel = 0; channel < playing.size(); ++channel)
            holdOn(static_cast<int>(channel), nullptr);
        return S_OK;
    }

    HRESULT CloseDown() override {
        if (!open)
            return S_OK;
        Stop(0, 0);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        open = false;
        return S_OK;
    }

    // The segment on the primary channel while it sounds.
    Segment* primary() {
        collectSilent();
        return open ? playing[primary_channel] : nullptr;
    }

private:
    ~Performance() override { CloseDown(); }

    // Gives back the references of channels that have finished playing.
    void collectSilent() {
        for (size_t channel = 0; channel < playing.size(); ++channel)
            if (playing[channel] != nullptr && Mix_Playing(static_cast<int>(channel)) == 0)
                holdOn(static_cast<int>(channel), nullptr);
    }

    void holdOn(int channel, Segment* segment) {
        if (segment != nullptr)
            segment->AddRef();
        if (playing[channel] != nullptr)
            playing[channel]->Release();
        playing[channel] = segment;
    }

    uint32_t references = 1;
    bool open = false;
    std::vector<Segment*> playing; // per channel, what it plays
};

AudioPath::AudioPath(Performance* owner) : performance(owner) {
    performance->AddRef();
}

uint32_t AudioPath::Release() {
    const uint32_t left = --references;
    if (left == 0) {
        performance->Release();
        delete this;
    }
    return left;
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

class Loader final : public IDirectMusicLoader8 {
public:
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
        const uint32_t left = --references;
        if (left == 0)
            delete this;
        return left;
    }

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
        // With the output open the file is decoded now, so that what cannot be
        // played fails here; otherwise decoding waits for the download.
        if (outputOpen() && !loaded->decode()) {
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

    uint32_t references = 1;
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
