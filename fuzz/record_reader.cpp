// The record reader on arbitrary text. It must refuse what it refuses with a
// line saying where, and what it accepts must hold together: clock readings
// that never go back, ticks numbered from 1, and a header with its version
// and module.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/run_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Record record;
    std::string error;
    if (!readRecord(text, record, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (record.header.version.empty() || record.header.module.empty() || record.header.checksum.empty())
        std::abort();
    int64_t last = 0;
    for (const RecordedFrame& frame : record.frames) {
        if (frame.nanoseconds < last)
            std::abort();
        last = frame.nanoseconds;
        for (const RecordedTick& tick : frame.ticks)
            if (tick.number < 1)
                std::abort();
    }
    return 0;
}
