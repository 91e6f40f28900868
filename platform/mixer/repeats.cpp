#include "platform/mixer/repeats.h"

#include <algorithm>

namespace mixer {

namespace {

// A pass rings on under at most this many later ones: a clip far longer than
// its period (music a blink long, a long tail) then costs a bounded sum a frame.
constexpr uint64_t most_overlapping = 8;

struct Layout {
    uint64_t period; // never 0
    uint64_t span;   // the frames of a pass that sound
};

Layout layoutOf(const Repeats& clip) {
    const uint64_t period = clip.period != 0 ? clip.period : clip.frames;
    const bool rings_long = clip.frames / most_overlapping >= period;
    return {period, rings_long ? period * most_overlapping : clip.frames};
}

} // namespace

uint64_t Repeats::length() const {
    if (frames == 0 || passes == 0)
        return 0;
    if (passes == without_end)
        return without_end;
    const Layout layout = layoutOf(*this);
    if (passes - 1 > (without_end - layout.span) / layout.period)
        return without_end;
    return (passes - 1) * layout.period + layout.span;
}

void Repeats::addTo(int32_t* mix, uint64_t start, size_t count) const {
    if (frames == 0 || passes == 0 || count == 0)
        return;
    const Layout layout = layoutOf(*this);
    const uint64_t end = start + std::min<uint64_t>(count, without_end - start);
    const uint64_t first = start >= layout.span ? (start - layout.span) / layout.period + 1 : 0;
    uint64_t last = (end - 1) / layout.period;
    if (passes != without_end)
        last = std::min(last, passes - 1);
    const auto width = static_cast<size_t>(channels);
    for (uint64_t pass = first; pass <= last; ++pass) {
        const uint64_t pass_start = pass * layout.period;
        const uint64_t from = std::max(start, pass_start);
        const uint64_t to = std::min(end, pass_start + layout.span);
        if (from >= to)
            continue;
        const int16_t* source = samples + (from - pass_start) * width;
        int32_t* target = mix + (from - start) * width;
        const size_t values = static_cast<size_t>(to - from) * width;
        for (size_t i = 0; i < values; ++i)
            target[i] += source[i];
    }
}

} // namespace mixer
