// The mixing engine: clips, the decoder thread and the music hook's mix. The
// front that drives it, and which thread does what, is in audio.cpp.
#include "platform/mixer/engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/common/midi_file.h"
#include "platform/mixer/mp3_length.h"

namespace mixer {

namespace {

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

} // namespace

const Library& sdlMixer() {
    return *openedLibrary();
}

std::optional<Output> openOutput() {
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    const Library* library = openedLibrary();
    if (library == nullptr || library->QuerySpec(&rate, &format, &channels) == 0)
        return std::nullopt;
    return Output{rate, channels};
}

void Clip::decode() {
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
        period = static_cast<size_t>(std::llround(std::min(music->seconds * output.rate, longest_period)));
    current.store(State::ready, std::memory_order_release);
}

Repeats Clip::repeats(uint64_t passes) const {
    return {samples.data(), samples.size() / static_cast<size_t>(output.channels), output.channels, period,
            passes};
}

bool makeClip(std::vector<char>& file, std::shared_ptr<Clip>& clip) {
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

void startDecoder() {
    decoder.start();
}

void stopDecoder() {
    decoder.stop();
}

void Mixer::open(int output_width) {
    channels = output_width;
    sdlMixer().HookMusic(&Mixer::mix, this);
}

void Mixer::close() {
    sdlMixer().HookMusic(nullptr, nullptr);
}

void Mixer::add(Voice voice) {
    std::lock_guard<std::mutex> hold(lock);
    voices.push_back(std::move(voice));
}

void Mixer::stop(const Clip* clip) {
    std::lock_guard<std::mutex> hold(lock);
    for (Voice& voice : voices)
        if (clip == nullptr || voice.clip.get() == clip)
            voice.finished = true;
}

bool Mixer::primarySounds(const Clip* clip) {
    std::lock_guard<std::mutex> hold(lock);
    for (const Voice& voice : voices)
        if (voice.primary && !voice.finished && voice.clip.get() == clip)
            return true;
    return false;
}

void Mixer::collect() {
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

void SDLCALL Mixer::mix(void* self, Uint8* stream, int bytes) {
    static_cast<Mixer*>(self)->mixInto(reinterpret_cast<int16_t*>(stream),
                                       static_cast<size_t>(bytes) / sizeof(int16_t));
}

void Mixer::mixInto(int16_t* stream, size_t values) {
    std::lock_guard<std::mutex> hold(lock);
    const size_t frames = values / static_cast<size_t>(channels);
    sum.assign(values, 0);
    settlePrimaries();
    for (Voice& voice : voices) {
        if (voice.finished || voice.clip->state() != Clip::State::ready)
            continue;
        const Repeats repeats = voice.clip->repeats(voice.passes);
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
void Mixer::settlePrimaries() {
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

} // namespace mixer
