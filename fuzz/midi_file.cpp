// ORVEN's MIDI reader fed arbitrary and mutated MIDI files: it must read every
// byte string in bounded time without reading outside it; a length, when it
// gives one, is a finite count of seconds, and what it takes for MIDI begins as
// MIDI.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/common/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that AddressSanitizer sees any
    // read past the end of the file.
    const std::vector<uint8_t> file(data, data + size);
    const bool midi = midi::looksLikeMidi(file.data(), file.size());
    const auto seconds = midi::musicSeconds(file.data(), file.size());
    const bool fits = midi::chunksFit(file.data(), file.size());
    if (seconds && (!midi || !std::isfinite(*seconds) || *seconds < 0))
        std::abort();
    if (fits && !midi)
        std::abort();
    return 0;
}
