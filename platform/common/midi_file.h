// ORVEN's reader of Standard MIDI Files: how long a file's music lasts, and
// whether its chunks can be trusted by a reader that believes their lengths.
//
// The built-in synthesiser renders a MIDI file into more audio than its music:
// after the last event its voices ring out and silence follows, seconds of it. A song
// repeats at the end of its music, so the mixer needs that end, which only the
// file knows: the time of the last end-of-track event, through the file's tempo
// map. The file is read by the same rules as the built-in synthesiser reads it
// (tracks of format 0 and 1 play together, those of format 2 one after another,
// starting where the events so far end; an SMPTE division counts as the
// synthesiser counts it), so the length agrees with the audio it renders.
//
// The file is a user's: every read is bounded by its size, counts cannot
// overflow, and a file the synthesiser would refuse (no header, a track that
// ends before its end-of-track event, format 0 with several tracks) gives no
// length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace midi {

// True when the bytes begin as a MIDI file: "MThd", or a RIFF "RMID" wrapper.
bool looksLikeMidi(const uint8_t* data, size_t size);

// Seconds from the file's start to its last end-of-track event; nothing when
// the file cannot be played.
std::optional<double> musicSeconds(const uint8_t* data, size_t size);

// True when every chunk of the MIDI file (after a RIFF "RMID" wrapper's header)
// lies within the file: the header chunk first, then chunks to the end, each
// length no more than the bytes left; fewer than a chunk header's eight bytes
// may follow the last. The media player's MIDI parser trusts every length: a
// track that claims nearly 4 GiB sends it reading past the file or round the
// same bytes for ever, so such a file is not given to it. (It refuses a chunk
// that runs past the file of its own accord; this refuses nothing it plays.)
bool chunksFit(const uint8_t* data, size_t size);

} // namespace midi
