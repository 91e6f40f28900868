#include "platform/mixer/mp3_length.h"

#include <cstring>

namespace mp3 {

namespace {

uint32_t bigEndian(const uint8_t* bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Where the first frame starts: after an ID3v2 tag, if there is one.
size_t firstFrame(const uint8_t* data, size_t size) {
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0)
        return 0;
    // Seven bits a byte; a footer of ten more bytes when flagged.
    const size_t tag = size_t{data[6] & 0x7Fu} << 21 | size_t{data[7] & 0x7Fu} << 14 |
                       size_t{data[8] & 0x7Fu} << 7 | size_t{data[9] & 0x7Fu};
    return 10 + tag + ((data[5] & 0x10) != 0 ? 10 : 0);
}

} // namespace

std::optional<Music> gaplessMusic(const uint8_t* data, size_t size) {
    size_t at = firstFrame(data, size);
    if (at > size || size - at < 4)
        return std::nullopt;
    const uint8_t* header = data + at;
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = header[1] >> 3 & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = header[1] >> 1 & 3;   // 1: layer III
    const int rate_index = header[2] >> 2 & 3;
    if (version == 1 || layer != 1 || rate_index == 3)
        return std::nullopt;
    constexpr int mpeg1_rates[] = {44100, 48000, 32000};
    const int rate = mpeg1_rates[rate_index] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    const bool mono = (header[3] >> 6) == 3;
    const size_t side_information = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const uint32_t frame_samples = version == 3 ? 1152 : 576;

    at += 4 + side_information;
    if (size - at < 12)
        return std::nullopt;
    if (std::memcmp(data + at, "Xing", 4) != 0 && std::memcmp(data + at, "Info", 4) != 0)
        return std::nullopt;
    const uint32_t flags = bigEndian(data + at + 4, 4);
    if ((flags & 1) == 0)
        return std::nullopt; // no frame count
    const uint32_t frames = bigEndian(data + at + 8, 4);
    // The frame count, the byte count, the seek table, the quality.
    at += 12 + ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);
    // The LAME extension: the encoder's name (nine bytes), then, twelve bytes
    // on, the delay and the padding in twelve bits each. Other encoders that
    // write it name themselves by their library.
    if (at > size || size - at < 24)
        return std::nullopt;
    const uint8_t* extension = data + at;
    if (std::memcmp(extension, "LAME", 4) != 0 && std::memcmp(extension, "Lavc", 4) != 0 &&
        std::memcmp(extension, "Lavf", 4) != 0)
        return std::nullopt;
    const uint32_t delay = uint32_t{extension[21]} << 4 | extension[22] >> 4;
    const uint32_t padding = uint32_t{extension[22] & 0x0Fu} << 8 | extension[23];
    const uint64_t samples = uint64_t{frames} * frame_samples;
    if (samples <= uint64_t{delay} + padding)
        return std::nullopt;
    return Music{static_cast<double>(samples - delay - padding) / rate,
                 static_cast<double>(frame_samples) / rate};
}

} // namespace mp3
