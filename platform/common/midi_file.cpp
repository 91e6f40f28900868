#include "platform/common/midi_file.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace midi {

namespace {

constexpr uint32_t default_tempo = 500000; // microseconds a beat: 120 beats a minute

// Bounded reads from the file's bytes; a read past the end gives nothing.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data(data), size(size) {}

    bool has(size_t count) const { return count <= size - position; }
    size_t at() const { return position; }
    bool matches(const char* tag) const { return has(4) && std::memcmp(data + position, tag, 4) == 0; }

    std::optional<uint8_t> byte() {
        if (!has(1))
            return std::nullopt;
        return data[position++];
    }
    std::optional<uint32_t> bigEndian(size_t count) {
        if (!has(count))
            return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = value << 8 | data[position++];
        return value;
    }
    // A variable-length quantity: seven bits a byte, at most four bytes.
    std::optional<uint32_t> quantity() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto next = byte();
            if (!next)
                return std::nullopt;
            value = value << 7 | (*next & 0x7F);
            if ((*next & 0x80) == 0)
                return value;
        }
        return std::nullopt;
    }
    bool skip(size_t count) {
        if (!has(count))
            return false;
        position += count;
        return true;
    }
    // The synthesiser seeks within the file; a seek past its end stops there.
    void seek(size_t to) { position = std::min(to, size); }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

struct Tempo {
    uint64_t tick;
    uint32_t microseconds_per_beat;
};

struct Track {
    uint64_t end = 0;        // the end-of-track event
    uint64_t last_event = 0; // the last event the synthesiser keeps in its list
};

// The controllers the synthesiser keeps as events (volume, pan, expression,
// sustain, the sound and note resets, bank select, data entry).
bool keptController(uint8_t controller) {
    switch (controller) {
    case 0:
    case 6:
    case 7:
    case 10:
    case 11:
    case 64:
    case 120:
    case 121:
    case 123:
        return true;
    default:
        return false;
    }
}

// Reads one track from its header on, its ticks counted from `start`; adds its
// tempo changes. Like the synthesiser, it reads events until end-of-track even
// past the chunk's stated length, and then goes on at the chunk's end.
std::optional<Track> readTrack(Reader& file, uint64_t start, std::vector<Tempo>& tempos) {
    if (!file.matches("MTrk") || !file.skip(4))
        return std::nullopt;
    const auto length = file.bigEndian(4);
    if (!length)
        return std::nullopt;
    const size_t chunk_end = file.at() + std::min<size_t>(*length, SIZE_MAX - file.at());

    Track track{start, start};
    uint64_t tick = start;
    uint8_t running = 0; // the status of the events that omit it; note-off before any
    for (;;) {
        const auto delta = file.quantity();
        const auto first = file.byte();
        if (!delta || !first)
            return std::nullopt;
        tick += *delta; // at most 2^28 a byte of the file: no overflow
        bool kept = false;
        if (*first == 0xF0 || *first == 0xF7) {
            const auto skipped = file.quantity();
            if (!skipped || !file.skip(*skipped))
                return std::nullopt;
        } else if (*first == 0xFF) {
            const auto type = file.byte();
            const auto skipped = file.quantity();
            if (!type || !skipped)
                return std::nullopt;
            if (*type == 0x2F) {
                track.end = tick;
                file.seek(std::max(file.at(), chunk_end));
                return track;
            }
            if (*type == 0x51) { // the synthesiser reads three bytes, whatever the length
                const auto tempo = file.bigEndian(3);
                if (!tempo)
                    return std::nullopt;
                tempos.push_back({tick, *tempo});
                kept = true;
            } else if (!file.skip(*skipped)) {
                return std::nullopt;
            }
        } else {
            uint8_t data = *first;
            if ((data & 0x80) != 0) {
                running = data;
                const auto next = file.byte();
                if (!next)
                    return std::nullopt;
                data = *next;
            }
            switch (running >> 4 & 0x07) {
            case 0: // note off, note on, key pressure, pitch wheel: two data bytes
            case 1:
            case 2:
            case 6:
                kept = true;
                if (!file.skip(1))
                    return std::nullopt;
                break;
            case 3: // control change
                kept = keptController(data & 0x7F);
                if (!file.skip(1))
                    return std::nullopt;
                break;
            case 4: // program change
                kept = true;
                break;
            default: // channel pressure and the system bytes: the one byte read
                break;
            }
        }
        if (kept)
            track.last_event = std::max(track.last_event, tick);
    }
}

double seconds(uint64_t end, std::vector<Tempo> tempos, uint32_t division) {
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
    double total = 0;
    uint64_t tick = 0;
    uint32_t tempo = default_tempo;
    for (const Tempo& change : tempos) {
        if (change.tick >= end)
            break;
        total += static_cast<double>(change.tick - tick) * tempo;
        tick = change.tick;
        tempo = change.microseconds_per_beat;
    }
    total += static_cast<double>(end - tick) * tempo;
    return total / 1e6 / division;
}

} // namespace

bool looksLikeMidi(const uint8_t* data, size_t size) {
    if (size >= 4 && std::memcmp(data, "MThd", 4) == 0)
        return true;
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "RMID", 4) == 0;
}

bool chunksFit(const uint8_t* data, size_t size) {
    Reader file(data, size);
    if (file.matches("RIFF")) {
        // The wrapper's own lengths are not trusted, by this or by the parser.
        if (!file.skip(8) || !file.matches("RMID") || !file.skip(4) || !file.matches("data") || !file.skip(8))
            return false;
    }
    if (!file.matches("MThd"))
        return false;
    while (file.has(8)) {
        file.skip(4);
        const auto length = file.bigEndian(4);
        if (!length || !file.skip(*length))
            return false;
    }
    return true;
}

std::optional<double> musicSeconds(const uint8_t* data, size_t size) {
    Reader file(data, size);
    if (file.matches("RIFF")) {
        // "RIFF" size "RMID" "data" size, then the MIDI file.
        if (!file.skip(8) || !file.matches("RMID") || !file.skip(4) || !file.matches("data") || !file.skip(8))
            return std::nullopt;
    }
    if (!file.matches("MThd") || !file.skip(4))
        return std::nullopt;
    const auto header_length = file.bigEndian(4);
    const auto format = file.bigEndian(2);
    const auto tracks = file.bigEndian(2);
    const auto division_field = file.bigEndian(2);
    if (!header_length || *header_length < 6 || !format || !tracks || !division_field)
        return std::nullopt;
    file.seek(file.at() + std::min<size_t>(*header_length - 6, size));
    if (*format > 2 || *tracks < 1 || (*format == 0 && *tracks != 1))
        return std::nullopt;
    // An SMPTE division (negative) counts frames a second times ticks a frame,
    // then is used as ticks a beat, as the synthesiser does.
    const auto signed_division = static_cast<int16_t>(*division_field);
    const int32_t division =
        signed_division < 0 ? -(signed_division / 256) * (signed_division & 0xFF) : signed_division;
    if (division <= 0)
        return std::nullopt;

    std::vector<Tempo> tempos;
    uint64_t end = 0;
    uint64_t events_end = 0; // where the events read so far end: a format 2 track starts there
    for (uint32_t i = 0; i < *tracks; ++i) {
        const auto track = readTrack(file, *format == 2 ? events_end : 0, tempos);
        if (!track)
            return std::nullopt;
        end = std::max(end, track->end);
        events_end = std::max(events_end, track->last_event);
    }
    return seconds(end, std::move(tempos), static_cast<uint32_t>(division));
}

} // namespace midi
