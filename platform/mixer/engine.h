// The mixing engine on SDL_mixer: clips (a file's audio decoded once, in the
// output's format), the decoder thread that fills the slow ones, and the voices
// the music hook mixes on the audio thread. The COM-style front (loader,
// performance, segments) is in audio.cpp; the threads each part runs on are
// told there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <SDL.h>

#include "platform/mixer/mixer_library.h"
#include "platform/mixer/repeats.h"

namespace mixer {

// The output asked for when it is opened.
inline constexpr int output_rate = 44100;
inline constexpr int output_channels = 2;
// 23 ms at 44100 Hz: a sound is heard within one tick and one buffer.
inline constexpr int output_buffer_frames = 1024;

struct Output {
    int rate;
    int channels;
};

// SDL_mixer while the output is open; everything that runs only then calls it
// through this.
const Library& sdlMixer();

// The open output's format; nothing while the output is closed.
std::optional<Output> openOutput();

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
    void decode();

    void fail() { current.store(State::failed, std::memory_order_release); }

    // Only once ready.
    Repeats repeats(uint64_t passes) const;

private:
    std::vector<char> file; // until decoded
    Output output;
    std::optional<MusicEnd> music;
    std::vector<int16_t> samples;
    size_t period = 0;
    std::atomic<State> current{State::waiting};
};

// Makes `clip` from `file` (moved into it) and decodes it now or has the
// decoder thread do it; false, `file` kept, when the file is no audio the
// engine can play or the output is closed.
bool makeClip(std::vector<char>& file, std::shared_ptr<Clip>& clip);

// The decoder thread, the process's one as the output is. Stopping joins it
// once the clip it decodes is done; clips still waiting fail.
void startDecoder();
void stopDecoder();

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
    void open(int output_width);
    // Once this returns the hook runs no more.
    void close();

    void add(Voice voice);
    // Ends every voice of the clip, or every voice for no clip.
    void stop(const Clip* clip);
    // Whether a primary voice of the clip sounds or waits for its clip.
    bool primarySounds(const Clip* clip);
    // Drops the finished voices; what they held is freed here, on the main thread.
    void collect();

private:
    static void SDLCALL mix(void* self, Uint8* stream, int bytes);
    void mixInto(int16_t* stream, size_t values);
    void settlePrimaries();

    std::mutex lock;
    std::vector<Voice> voices; // oldest first
    std::vector<int32_t> sum;  // the audio thread's alone
    int channels = output_channels;
};

} // namespace mixer
