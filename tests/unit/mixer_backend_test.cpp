// The SDL2_mixer audio engine itself, on SDL's dummy output: what a load
// refuses, and the song while its MIDI file is still being decoded on the
// decoder thread (it is the primary segment from the play on, and a stop or a
// close does not wait for the decoding to be heard).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace {

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> littleEndian(uint32_t value, int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// 0.1 s of 16-bit mono silence.
std::vector<uint8_t> wav() {
    const uint32_t data_bytes = 4410 * 2;
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    append(file, littleEndian(36 + data_bytes, 4));
    append(file, {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0});
    append(file, littleEndian(44100, 4));
    append(file, littleEndian(88200, 4));
    append(file, {2, 0, 16, 0, 'd', 'a', 't', 'a'});
    append(file, littleEndian(data_bytes, 4));
    file.resize(file.size() + data_bytes, 0);
    return file;
}

// Eight instruments, a note each on every beat for `beats` beats: slow to decode.
std::vector<uint8_t> midi(int beats) {
    std::vector<uint8_t> events;
    for (uint8_t channel = 0; channel < 8; ++channel)
        append(events, {0, static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(channel * 8)});
    for (int beat = 0; beat < beats; ++beat) {
        for (uint8_t channel = 0; channel < 8; ++channel)
            append(events,
                   {0, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(48 + channel), 100});
        append(events, {0x83, 0x60, 0x80, 48, 0}); // a beat later, channel 0's note off
        for (uint8_t channel = 1; channel < 8; ++channel)
            append(events, {0, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(48 + channel), 0});
    }
    append(events, {0, 0xFF, 0x2F, 0});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    for (int i = 3; i >= 0; --i)
        file.push_back(static_cast<uint8_t>(events.size() >> (8 * i)));
    append(file, events);
    return file;
}

class MixerBackend : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // A directory of its own: CTest runs this binary's tests side by side,
        // and they write files of the same names.
        std::string pattern = ::testing::TempDir() + "mixer_backend_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        ASSERT_EQ(platform::createMusicLoader(&loader), S_OK);
        ASSERT_EQ(platform::createMusicPerformance(&performance), S_OK);
        loader->EnableCache(true);
        ASSERT_EQ(performance->InitAudio(nullptr, DMUS_APATH_DYNAMIC_STEREO, 64, DMUS_AUDIOF_ALL), S_OK);
        ASSERT_EQ(performance->CreateStandardAudioPath(DMUS_APATH_DYNAMIC_3D, 64, true, &path), S_OK);
        ASSERT_EQ(loader->SetSearchDirectory(directory.c_str()), S_OK);
    }
    void TearDown() override {
        path->Release();
        performance->Stop(0, 0);
        performance->CloseDown();
        performance->Release();
        loader->Release();
        std::filesystem::remove_all(directory);
    }

    IDirectMusicSegment8* load(const std::string& name, const std::vector<uint8_t>& bytes) {
        writeFile(directory + "/" + name, bytes);
        IDirectMusicSegment8* segment = nullptr;
        status = loader->LoadObjectFromFile(name.c_str(), &segment);
        return segment;
    }
    void play(IDirectMusicSegment8* segment, uint32_t flags) {
        segment->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
        ASSERT_EQ(segment->Download(performance), S_OK);
        ASSERT_EQ(performance->PlaySegmentEx(segment, flags, 0, path), S_OK);
    }
    // The segment playing as the primary one, released at once; null for none.
    IDirectMusicSegment8* song() {
        IDirectMusicSegment8* found = nullptr;
        const HRESULT result =
            path->GetObjectInPath(DMUS_PCHANNEL_ALL, DMUS_PATH_PRIMARY_BUFFER, 0, 0, &found);
        if (found != nullptr)
            found->Release();
        EXPECT_EQ(result, found != nullptr ? S_OK : E_NOINTERFACE);
        return found;
    }

    std::string directory;
    HRESULT status = S_OK;
    IDirectMusicLoader8* loader = nullptr;
    IDirectMusicPerformance8* performance = nullptr;
    IDirectMusicAudioPath8* path = nullptr;
};

TEST_F(MixerBackend, WhatCannotBePlayedFailsAtTheLoad) {
    const std::vector<uint8_t> whole = midi(4);
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 3); // no end of track
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"noise.wav", {'R', 'I', 'F', 'F', ' ', 'b', 'u', 't', ' ', 'n', 'o', 't'}},
        {"cut.mid", cut},
        {"fake.ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
        {"empty.wav", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load(c.name, c.bytes), nullptr) << c.name;
        EXPECT_EQ(status, E_FAIL) << c.name;
    }
    for (const auto& [name, bytes] : {std::pair{"tone.wav", wav()}, std::pair{"tune.mid", midi(4)}}) {
        IDirectMusicSegment8* segment = load(name, bytes);
        EXPECT_EQ(status, S_OK) << name;
        ASSERT_NE(segment, nullptr) << name;
        segment->Release();
    }
}

TEST_F(MixerBackend, ASongStillDecodingIsTheSongAndStops) {
    IDirectMusicSegment8* tone = load("tone.wav", wav());
    IDirectMusicSegment8* tune = load("tune.mid", midi(200));
    ASSERT_NE(tone, nullptr);
    ASSERT_NE(tune, nullptr);
    play(tone, DMUS_SEGF_DEFAULT);
    EXPECT_EQ(song(), tone);
    // The old song plays on until the new one is decoded; the new one is the
    // primary segment from its play on.
    play(tune, DMUS_SEGF_DEFAULT);
    EXPECT_EQ(song(), tune);
    EXPECT_EQ(performance->StopEx(tune, 0, 0), S_OK);
    EXPECT_EQ(song(), nullptr);
    // A sound waiting for its decoding, and a close that does not wait for it
    // to be heard.
    play(tune, DMUS_SEGF_SECONDARY);
    EXPECT_EQ(song(), nullptr);
    tone->Release();
    tune->Release();
}

TEST_F(MixerBackend, ClosingDownWhileDecodingStopsTheDecoder) {
    for (int i = 0; i < 3; ++i) {
        IDirectMusicSegment8* tune = load("tune" + std::to_string(i) + ".mid", midi(100 + i));
        ASSERT_NE(tune, nullptr);
        play(tune, DMUS_SEGF_DEFAULT);
        tune->Release();
    }
    EXPECT_EQ(performance->CloseDown(), S_OK);
    EXPECT_EQ(song(), nullptr);
    // The segments the cache keeps cannot be played any more.
    IDirectMusicSegment8* tune = nullptr;
    ASSERT_EQ(loader->LoadObjectFromFile("tune2.mid", &tune), S_OK);
    EXPECT_EQ(performance->PlaySegmentEx(tune, DMUS_SEGF_DEFAULT, 0, path), DSERR_UNINITIALIZED);
    tune->Release();
}

} // namespace
