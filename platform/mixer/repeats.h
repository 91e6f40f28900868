// A decoded clip heard several times in a row, each pass starting one period
// after the one before.
//
// The period is where the clip's music ends: for a sampled file its whole
// audio, for a MIDI file the end of its last track (platform/common/midi_file.h),
// which comes before the end of the audio the synthesiser renders, for an MP3
// file with a gapless header what that header counts (platform/mixer/mp3_length.h). What sounds
// past the period (the last notes ringing out) is not cut and does not delay the
// next pass: it goes on under the start of the next one, as it would from a
// synthesiser that plays on. Silence past the period so costs nothing and adds
// nothing, and the music keeps its own rhythm across the loop point.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mixer {

inline constexpr uint64_t without_end = UINT64_MAX;

struct Repeats {
    const int16_t* samples; // interleaved frames
    size_t frames;
    int channels;
    size_t period;   // frames from one pass's start to the next; 0 counts as `frames`
    uint64_t passes; // how many; `without_end` for ever

    // The frames of output from the first pass's start to the last pass's end;
    // `without_end` when the passes do not end.
    uint64_t length() const;
    // Adds output frames [start, start + count) to `mix` (count frames of
    // `channels` values); frames past the end add nothing.
    void addTo(int32_t* mix, uint64_t start, size_t count) const;
};

} // namespace mixer
