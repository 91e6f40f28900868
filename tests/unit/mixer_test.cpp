// The audio engine's own arithmetic: how long a MIDI file's music lasts, read
// from the file by the synthesiser's rules, whether its chunks lie within it,
// an MP3 file's music by its gapless header, and how a clip's passes add up
// when a pass rings on past the start of the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/midi_file.h"
#include "platform/mixer/mp3_length.h"
#include "platform/mixer/repeats.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The left operand is taken by value and grown in place, so a chain of pieces builds up one buffer
// from left to right, and adding a buffer to itself would still read an unchanged right side.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The most significant byte comes first, as MIDI and the Xing header store numbers. Bits above
// `count` bytes are dropped, and `count` must not exceed 4, since a shift by 32 is undefined for
// this type.
Bytes bigEndian(uint32_t value, int count) {
    Bytes out;
    for (int i = count - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

// MIDI's variable-length number: seven bits a byte, with the high bit set on each byte but the
// last. It is built from the last byte backwards, so 480 (0x1E0) gives 0x60, then 0x83 in front of
// it: 83 60.
Bytes vlq(uint32_t value) {
    Bytes out{static_cast<uint8_t>(value & 0x7F)};
    // The shift comes before the test, so a value below 128 adds nothing and zero still yields its
    // one byte.
    while (value >>= 7)
        out.insert(out.begin(), static_cast<uint8_t>((value & 0x7F) | 0x80));
    return out;
}

// The length field is the standard six bytes, for three 16-bit fields. The cases that need another
// header length put it together by hand.
Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
    return Bytes{'M', 'T', 'h', 'd'} + bigEndian(6, 4) + bigEndian(format, 2) + bigEndian(tracks, 2) +
           bigEndian(division, 2);
}

// The length is measured from the events and so is right by construction. A case with a false
// length writes the chunk header itself or uses chunk().
Bytes track(const Bytes& events) {
    return Bytes{'M', 'T', 'r', 'k'} + bigEndian(static_cast<uint32_t>(events.size()), 4) + events;
}

// Meta event 0x51 carries microseconds per beat in three bytes: 1000000 is 0F 42 40, one second a
// beat. Until one is met, MIDI's default of 500000 holds, half a second a beat.
Bytes tempo(uint32_t delta, uint32_t microseconds) {
    return vlq(delta) + Bytes{0xFF, 0x51, 3} + bigEndian(microseconds, 3);
}
// Key 60 at velocity 100 on channel 0; a status of 0x80 makes it a note off. Both kinds take two
// data bytes, which is what lets a later event leave its status byte out (running status).
Bytes note(uint32_t delta, uint8_t status = 0x90) {
    return vlq(delta) + Bytes{status, 60, 100};
}
// The delta before the end of track counts as music: with a division of 480, end(480) adds a whole
// beat of silence after the last event.
Bytes end(uint32_t delta) {
    return vlq(delta) + Bytes{0xFF, 0x2F, 0};
}

std::optional<double> seconds(const Bytes& file) {
    return midi::musicSeconds(file.data(), file.size());
}

// With 480 ticks a beat, "tempo changes" is one beat at 1 s, then 960 ticks, two beats, at 0.25 s:
// 1.5 s. In format 2 the second track starts at tick 480, after the last event before the first
// track's end, and ends at 960: two beats, 1.0 s. For the SMPTE division 0xE728 the expected 0.5 s
// makes 960 ticks one beat, 24 times 40; as a signed number it is -6360, and -6360 / 256 truncates
// to -24.
TEST(MidiLength, TheTempoMapAndTheTracks) {
    const struct {
        const char* what;
        Bytes file;
        double seconds;
    } cases[] = {
        {"one beat at the default tempo", header(0, 1, 480) + track(note(0) + end(480)), 0.5},
        {"a rest at the start and at the end counts", header(0, 1, 480) + track(note(240) + end(480)), 0.75},
        {"tempo changes", header(0, 1, 480) + track(tempo(0, 1000000) + tempo(480, 250000) + end(960)), 1.5},
        {"a tempo change at the end does nothing",
         header(1, 2, 480) + track(tempo(480, 2000000) + end(0)) + track(note(0) + end(480)), 0.5},
        {"format 1: the conductor's tempo applies to every track; the longest ends the music",
         header(1, 2, 480) + track(tempo(0, 250000) + end(960)) + track(note(0) + end(1920)), 1.0},
        {"format 2: a track starts where the events so far end, not at its end",
         header(2, 2, 480) + track(note(480, 0x80) + end(480)) + track(note(0) + end(480)), 1.0},
        {"running status, sysex and text events are stepped over",
         header(0, 1, 480) +
             track(note(0) + vlq(240) + Bytes{60, 0} + vlq(0) + Bytes{0xF0, 3, 1, 2, 0xF7} + vlq(0) +
                   Bytes{0xFF, 0x01, 4, 't', 'e', 'x', 't'} + vlq(0) + Bytes{0xC0, 5} + end(240)),
         0.5},
        {"an SMPTE division counts as frames times ticks a beat", header(0, 1, 0xE728) + track(end(960)),
         0.5},
        {"a header longer than six bytes",
         Bytes{'M', 'T', 'h', 'd'} + bigEndian(8, 4) + bigEndian(0, 2) + bigEndian(1, 2) + bigEndian(480, 2) +
             Bytes{0, 0} + track(end(480)),
         0.5},
        {"a track read past its stated length, as the synthesiser reads it",
         header(1, 2, 480) + Bytes{'M', 'T', 'r', 'k'} + bigEndian(2, 4) + note(0) + end(480) +
             track(end(240)),
         0.5},
        {"a RIFF wrapper",
         Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0, 0, 0, 0} +
             header(0, 1, 480) + track(end(480)),
         0.5},
        {"the largest deltas do not overflow", header(0, 1, 1) + track(end(0x0FFFFFFF) + end(0)),
         0x0FFFFFFF * 0.5},
    };
    for (const auto& c : cases) {
        const auto got = seconds(c.file);
        // An ASSERT, because the next check reads the value: an empty optional must end the test
        // here.
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_NEAR(*got, c.seconds, 1e-9) << c.what;
        EXPECT_TRUE(midi::looksLikeMidi(c.file.data(), c.file.size())) << c.what;
    }
}

// Each file breaks one rule. The sysex announces 127 bytes where four follow, and the five-byte
// delta has four bytes with the continue bit, though MIDI allows four bytes in all. Cutting two
// bytes from the good file leaves its last event as a delta and a lone 0xFF.
TEST(MidiLength, FilesTheSynthesiserRefusesHaveNoLength) {
    const Bytes good = header(0, 1, 480) + track(note(0) + end(480));
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"no header", track(end(480))},
        {"a short header", Bytes{'M', 'T', 'h', 'd'} + bigEndian(4, 4) + bigEndian(0, 2) + bigEndian(1, 2)},
        {"format 3", header(3, 1, 480) + track(end(480))},
        {"no tracks", header(1, 0, 480)},
        {"format 0 with two tracks", header(0, 2, 480) + track(end(1)) + track(end(1))},
        {"division 0", header(0, 1, 0) + track(end(480))},
        {"a missing track", header(1, 2, 480) + track(end(480))},
        {"a chunk that is no track", header(0, 1, 480) + Bytes{'X', 'T', 'r', 'k', 0, 0, 0, 4} + end(480)},
        {"no end of track", header(0, 1, 480) + track(note(0) + note(480, 0x80))},
        {"cut in an event", Bytes(good.begin(), good.end() - 2)},
        {"cut in a tempo", header(0, 1, 480) + Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 5, 0, 0xFF, 0x51, 3, 7}},
        {"a sysex longer than the file", header(0, 1, 480) + track(vlq(0) + Bytes{0xF0, 0x7F} + end(0))},
        {"a delta of five bytes", header(0, 1, 480) + track(Bytes{0x81, 0x80, 0x80, 0x80, 0x00} + end(0))},
        {"a RIFF wrapper of something else",
         Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'} + good},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(seconds(c.file).has_value()) << c.what;

    // A RIFF file by its first tag, but of form WAVE: the wrapper alone must not make it MIDI.
    const Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_FALSE(midi::looksLikeMidi(wave.data(), wave.size()));
    // The buffer really goes on with the full tag, so it is the size passed in that must stop the
    // answer: three bytes cannot hold MThd.
    EXPECT_FALSE(midi::looksLikeMidi(good.data(), 3));
}

// The length is written as given, whatever the content holds, which is how the cases below
// announce more than is there. The tag must have at least four characters.
Bytes chunk(const char* tag, uint32_t length, const Bytes& content) {
    return Bytes(tag, tag + 4) + bigEndian(length, 4) + content;
}

// chunksFit judges bounds and not whether the music can be played: nine tracks announced with one
// present fits here, while musicSeconds refuses a file with a missing track.
TEST(MidiChunks, FilesWhoseChunksLieWithinThemFit) {
    const Bytes events = note(0) + end(480);
    // Both lengths in the wrapper are zero although a whole MIDI file follows, so a check that
    // believed them would refuse the case that uses it.
    const Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0, 0, 0, 0};
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"one track", header(0, 1, 480) + track(events)},
        {"two tracks and a chunk of another kind",
         header(1, 2, 480) + track(events) + chunk("XYZW", 2, {1, 2}) + track(events)},
        {"a track of no bytes", header(1, 1, 480) + track({})},
        {"fewer bytes than a chunk header after the last",
         header(0, 1, 480) + track(events) + Bytes{'M', 'T'}},
        {"more tracks announced than the file holds", header(1, 9, 480) + track(events)},
        {"a RIFF wrapper, whose own lengths do not count", riff + header(0, 1, 480) + track(events)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(midi::chunksFit(c.file.data(), c.file.size())) << c.what;
}

// The lengths near 4 GiB are aimed at 32-bit sums. 0xFFFFFFF8 plus the 8 bytes of chunk header is
// 2^32, which wraps to 0, so a walk in 32 bits would stay on the same chunk; 0xFFFFFFFF wraps to 7
// and would seem to end within the file.
TEST(MidiChunks, AChunkThatRunsPastTheFileDoesNotFit) {
    const Bytes events = note(0) + end(480);
    // The events take nine bytes (four for the note, five for the end), so this is 10, the
    // smallest length that runs past the file.
    const auto longer = static_cast<uint32_t>(events.size() + 1);
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"no header", track(events)},
        {"a track one byte longer than the file", header(0, 1, 480) + chunk("MTrk", longer, events)},
        {"a track of 4 GiB less one byte", header(1, 1, 480) + chunk("MTrk", 0xFFFFFFFF, events)},
        {"a track whose length and header wrap to none",
         header(1, 2, 480) + chunk("MTrk", 0xFFFFFFF8, events) + track(events)},
        {"the last of two tracks too long",
         header(1, 2, 480) + track(events) + chunk("MTrk", 0xFFFFFFFF, events)},
        {"a header chunk longer than the file", chunk("MThd", 0x7FFFFFFF, Bytes(6, 0)) + track(events)},
        {"a RIFF wrapper of a long track",
         Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0, 0, 0, 0} +
             header(0, 1, 480) + chunk("MTrk", 0xFFFFFFFF, events)},
        {"a RIFF wrapper cut in its header", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D'}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(midi::chunksFit(c.file.data(), c.file.size())) << c.what;
}

// The first frame of an MP3 file as an encoder writes it: the frame header
// (`second`, `third` and `fourth` bytes after the sync byte), the side
// information's zeros, the Xing header with a frame count and whatever the
// flags add, and the LAME extension with its delay and padding.
Bytes mp3Start(uint8_t second, uint8_t third, uint8_t fourth, size_t side, uint32_t frames, uint32_t delay,
               uint32_t padding, const char* tag = "Info", const char* encoder = "LAME3.100",
               uint32_t flags = 0x0F) {
    // `side` must match the version and channel mode in the frame header, since the tag is looked
    // for right after the side information: 32 bytes for MPEG-1 stereo, 17 for MPEG-1 mono or
    // MPEG-2 stereo, 9 for MPEG-2 mono.
    Bytes out =
        Bytes{0xFF, second, third, fourth} + Bytes(side, 0) + Bytes(tag, tag + 4) + bigEndian(flags, 4);
    // Each flag bit adds its field, in this fixed order, so the place of the LAME extension
    // depends on the flags: 112 bytes of fields with 0x0F, four with 0x01.
    if (flags & 1)
        out = out + bigEndian(frames, 4);
    if (flags & 2)
        out = out + bigEndian(12345, 4);
    if (flags & 4)
        out = out + Bytes(100, 0);
    if (flags & 8)
        out = out + bigEndian(50, 4);
    // The encoder name must be nine characters long, since nine are copied whatever is passed.
    // Twelve bytes of other fields then stand before the delay and padding.
    out = out + Bytes(encoder, encoder + 9) + Bytes(12, 0);
    // Delay and padding are 12 bits each, packed into three bytes that share the middle one: 576
    // (0x240) and 1242 (0x4DA) become 24 04 DA.
    out = out + Bytes{static_cast<uint8_t>(delay >> 4),
                      static_cast<uint8_t>((delay & 0x0F) << 4 | padding >> 8),
                      static_cast<uint8_t>(padding & 0xFF)};
    return out + Bytes(64, 0);
}

// The music is the frames' samples less delay and padding: 59 * 1152 - 576 - 1242 = 66150 samples,
// 1.5 s at 44100 Hz. MPEG-2 and 2.5 frames hold 576 samples: 64 * 576 - 576 - 288 = 36000, 1.5 s
// at 24000 Hz.
TEST(Mp3Length, TheGaplessHeaderCountsTheMusic) {
    // An ID3 size has seven bits a byte, so the size bytes 0, 0, 1, 0 mean 128, not 256. The ten
    // bytes of tag header are not counted in it.
    const Bytes id3 = Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0} + Bytes(128, 0); // 128 bytes of tag
    const struct {
        const char* what;
        Bytes file;
        double seconds;
        double frame_seconds;
    } cases[] = {
        {"MPEG-1 stereo at 44100 Hz", mp3Start(0xFB, 0x90, 0x44, 32, 59, 576, 1242), 1.5, 1152.0 / 44100},
        {"MPEG-1 mono at 48000 Hz, a VBR header", mp3Start(0xFB, 0x94, 0xC4, 17, 64, 576, 1152, "Xing"), 1.5,
         1152.0 / 48000},
        {"MPEG-2 mono at 24000 Hz", mp3Start(0xF3, 0x84, 0xC4, 9, 64, 576, 288), 1.5, 576.0 / 24000},
        {"MPEG-2.5 stereo at 11025 Hz", mp3Start(0xE3, 0x80, 0x44, 17, 30, 1000, 280, "Info", "Lavc58.13"),
         16000.0 / 11025, 576.0 / 11025},
        {"after an ID3 tag, with only a frame count",
         id3 + mp3Start(0xFB, 0x90, 0x44, 32, 59, 576, 1242, "Info", "LAME3.100", 0x01), 1.5, 1152.0 / 44100},
    };
    for (const auto& c : cases) {
        const auto got = mp3::gaplessMusic(c.file.data(), c.file.size());
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_NEAR(got->seconds, c.seconds, 1e-9) << c.what;
        EXPECT_NEAR(got->frame_seconds, c.frame_seconds, 1e-12) << c.what;
    }
}

// With one frame, a delay and padding of 576 each take all 1152 samples, and that gives no length
// rather than zero seconds. The flags 0x0E clear bit 0, so the frame count is left out.
TEST(Mp3Length, FilesWithoutAWholeHeaderHaveNoLength) {
    const Bytes good = mp3Start(0xFB, 0x90, 0x44, 32, 59, 576, 1242);
    // A size of 7F 7F 7F in seven-bit bytes is 2097151, far past the end of the file.
    const Bytes id3 = {'I', 'D', '3', 4, 0, 0, 0, 0x7F, 0x7F, 0x7F};
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"no frame sync", Bytes{0xFE} + Bytes(good.begin() + 1, good.end())},
        {"layer II", mp3Start(0xFD, 0x90, 0x44, 32, 59, 576, 1242)},
        {"a reserved rate", mp3Start(0xFB, 0x9C, 0x44, 32, 59, 576, 1242)},
        {"no Xing header", mp3Start(0xFB, 0x90, 0x44, 32, 59, 576, 1242, "Lame")},
        {"no frame count", mp3Start(0xFB, 0x90, 0x44, 32, 59, 576, 1242, "Xing", "LAME3.100", 0x0E)},
        {"no LAME extension", mp3Start(0xFB, 0x90, 0x44, 32, 59, 576, 1242, "Info", "Encoder!!")},
        {"a delay and padding of more than the frames", mp3Start(0xFB, 0x90, 0x44, 32, 1, 576, 576)},
        {"cut in the LAME extension", Bytes(good.begin(), good.begin() + 150)},
        {"an ID3 tag longer than the file", id3 + good},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(mp3::gaplessMusic(c.file.data(), c.file.size()).has_value()) << c.what;
}

// One channel; a clip of frames 1, 2, 3, ... so that every sum names its terms.
struct Clip {
    explicit Clip(size_t frames) {
        for (size_t i = 0; i < frames; ++i)
            samples.push_back(static_cast<int16_t>(i + 1));
    }
    // The fields are the samples, their count in frames, the channels, the period from one pass to
    // the next, and the passes. The samples go in as a pointer into this clip, so keep the clip
    // alive and unchanged while the result is in use.
    mixer::Repeats repeats(size_t period, uint64_t passes) const {
        return {samples.data(), samples.size(), 1, period, passes};
    }
    std::vector<int16_t> samples;
};

// The buffer starts at zero because addTo adds to what is there. It has one value a frame, so this
// helper suits one channel; the stereo test below sizes its own.
std::vector<int32_t> output(const mixer::Repeats& repeats, uint64_t start, size_t count) {
    std::vector<int32_t> mix(count, 0);
    repeats.addTo(mix.data(), start, count);
    return mix;
}

TEST(Repeats, APassRingsOnUnderTheNextAndNoLonger) {
    const Clip clip(5); // music of 3 frames, then 2 of ringing
    const auto once = clip.repeats(3, 1);
    // The period is 3, but the last pass rings out in full, so the length is 5.
    EXPECT_EQ(once.length(), 5u);
    EXPECT_EQ(output(once, 0, 7), (std::vector<int32_t>{1, 2, 3, 4, 5, 0, 0}));

    const auto twice = clip.repeats(3, 2);
    // The second pass starts at frame 3 and lasts its five frames: 3 + 5 = 8.
    EXPECT_EQ(twice.length(), 8u);
    EXPECT_EQ(output(twice, 0, 9), (std::vector<int32_t>{1, 2, 3, 4 + 1, 5 + 2, 3, 4, 5, 0}));

    // Without end, read in pieces that do not meet the passes' edges.
    const auto forever = clip.repeats(3, mixer::without_end);
    EXPECT_EQ(forever.length(), mixer::without_end);
    std::vector<int32_t> pieces;
    // Pieces of four frames against a period of three start at 0, 4 and 8, each at another point
    // of a pass, so a tail carried wrongly from one piece to the next would show.
    for (uint64_t start = 0; start < 12; start += 4) {
        const auto piece = output(forever, start, 4);
        pieces.insert(pieces.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(pieces, (std::vector<int32_t>{1, 2, 3, 5, 7, 3, 5, 7, 3, 5, 7, 3}));
    // The start is a multiple of 3, so it falls on the beginning of a pass with the tail of the
    // one before: 4 + 1, 5 + 2, 3. It is also far beyond 32 bits.
    EXPECT_EQ(output(forever, 3'000'000'000'000ull, 3), (std::vector<int32_t>{5, 7, 3}));
}

TEST(Repeats, PeriodsOfTheWholeClipLongerThanItAndNone) {
    const Clip clip(3);
    // A period of 0 stands for the whole clip: passes start at frames 0, 3 and 6 without overlap.
    EXPECT_EQ(output(clip.repeats(0, 3), 0, 10), (std::vector<int32_t>{1, 2, 3, 1, 2, 3, 1, 2, 3, 0}));
    // Music longer than its audio: the rest is silence.
    EXPECT_EQ(output(clip.repeats(5, 2), 0, 11), (std::vector<int32_t>{1, 2, 3, 0, 0, 1, 2, 3, 0, 0, 0}));
    // The silence after the last pass is not counted: the second pass starts at 5 and has three
    // frames of audio, so 8 and not 10.
    EXPECT_EQ(clip.repeats(5, 2).length(), 8u);
    // Nothing to play.
    const Clip none(0);
    // No audio wins over no end: an empty clip has length 0 even when repeated for ever.
    EXPECT_EQ(none.repeats(0, mixer::without_end).length(), 0u);
    EXPECT_EQ(output(none.repeats(0, mixer::without_end), 0, 2), (std::vector<int32_t>{0, 0}));
}

TEST(Repeats, ALongTailUnderAShortPeriodIsBounded) {
    // 100 frames of audio, a period of 1: at most eight passes sound at once.
    const std::vector<int16_t> ones(100, 1);
    const mixer::Repeats repeats{ones.data(), ones.size(), 1, 1, mixer::without_end};
    // By frame 50 there are 51 passes begun and none has ended, yet the sum is 8: the bound holds
    // and not the clip's length.
    EXPECT_EQ(output(repeats, 50, 3), (std::vector<int32_t>{8, 8, 8}));
    // The bound does not touch the start, where one, two and three passes have begun.
    EXPECT_EQ(output(repeats, 0, 3), (std::vector<int32_t>{1, 2, 3}));
    // A length too long to count is without end.
    EXPECT_EQ((mixer::Repeats{ones.data(), ones.size(), 1, SIZE_MAX / 2, UINT64_MAX - 1}).length(),
              mixer::without_end);
}

TEST(Repeats, ChannelsStayInterleaved) {
    const std::vector<int16_t> stereo = {1, -1, 2, -2, 3, -3};
    // Three frames of two channels with a period of two frames, passed twice. Count and period are
    // in frames, not in single values.
    const mixer::Repeats repeats{stereo.data(), 3, 2, 2, 2};
    std::vector<int32_t> mix(8, 0);
    // Four frames fill the eight values of the buffer. The whole would last five (2 + 3), so the
    // last frame of the second pass is not read.
    repeats.addTo(mix.data(), 0, 4);
    EXPECT_EQ(mix, (std::vector<int32_t>{1, -1, 2, -2, 3 + 1, -3 - 1, 2, -2}));
}

} // namespace
