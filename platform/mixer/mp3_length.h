// How long an MP3 file's music lasts, by its gapless header.
//
// An MP3 encoder adds audio of its own: silence before the music (its delay)
// and after it, to fill the last frame (its padding). The decoder may or may not
// take them off, and resampling to the output's rate may lose a little of the
// end; a song repeats at the end of its music, so the mixer takes the music's
// length from the file itself: the frame count of the Xing ("Xing" or "Info")
// header in the first frame and the delay and padding of the LAME extension
// that follows it. A file without both has no length here: its decoded audio
// is all the music there is.
//
// The file is a user's: every read is bounded by its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mp3 {

struct Music {
    double seconds;       // frames times samples a frame, less the delay and the padding
    double frame_seconds; // one frame's audio
};

std::optional<Music> gaplessMusic(const uint8_t* data, size_t size);

} // namespace mp3
