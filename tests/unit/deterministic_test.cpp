// Deterministic runs: the record written as a run goes and read back for a
// replay, and pictures compared with a tolerance.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/run_record.h"
#include "graphics/picture_compare.h"

namespace {

// Binary mode keeps carriage returns and the bytes of a .bmp unchanged. A file that cannot be
// opened gives an empty string, which readRecord and the picture test then report as a failure.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

RecordHeader header() {
    RecordHeader h;
    h.version = "v0.0028";
    h.fixed_fps = 60;
    h.module = "/games/gem.so";
    h.checksum = "0123456789abcdef";
    return h;
}

// Writes two frames through RecordWriter, then parses the file's text with readRecord and compares
// field by field. The writer lives in an inner block, so it is closed and destroyed before the
// file is read.
TEST(RunRecord, WhatIsWrittenIsReadBackFrameByFrameAndTickByTick) {
    const std::string path = "written.rec";
    {
        RecordWriter writer;
        std::string error;
        ASSERT_TRUE(writer.start(path, header(), error)) << error;
        // Before the first frame ticks are not written: a record begins with a frame.
        writer.tick();
        // Backslash, line feed and carriage return are the characters that would break a format of
        // one entry per line, so they must come back intact. The line is sent before any frame,
        // yet it is kept and belongs to the frame that follows.
        writer.toolLine("echo one\\two\nthree\r");
        writer.frame(16666667);
        writer.tick();
        // The fields are key code, data, time stamp, sequence and application data: key 203 goes
        // down at 4000 and up at 4010.
        const DIDEVICEOBJECTDATA keys[] = {{203, 0x80, 4000, 1, 0}, {203, 0, 4010, 2, 0}};
        // 0xFFFFFFFB is -5 in 32-bit two's complement, a movement to the left or up, and must
        // return with the same bits.
        const DIDEVICEOBJECTDATA moves[] = {{0, 0xFFFFFFFB, 4005, 3, 0}};
        // The first argument chooses the device: true lands in the tick's keyboard list, false in
        // its mouse list.
        writer.records(true, keys, 2);
        writer.records(false, moves, 1);
        writer.typedLine("quit");
        writer.focus(false);
        writer.frame(33333334);
        writer.tick();
        writer.close();
        // A call after close must leave the finished record alone: it still reads back with its
        // end and two frames.
        writer.frameEnded();
    }
    Record record;
    std::string error;
    ASSERT_TRUE(readRecord(fileText(path), record, error)) << error;
    EXPECT_EQ(record.header.version, "v0.0028");
    EXPECT_EQ(record.header.fixed_fps, 60);
    EXPECT_EQ(record.header.module, "/games/gem.so");
    EXPECT_EQ(record.header.checksum, "0123456789abcdef");
    EXPECT_TRUE(record.ended);
    ASSERT_EQ(record.frames.size(), 2u);
    EXPECT_EQ(record.frames[0].tool_lines, std::vector<std::string>{"echo one\\two\nthree\r"});
    EXPECT_EQ(record.frames[0].nanoseconds, 16666667);
    ASSERT_EQ(record.frames[0].ticks.size(), 1u);
    const RecordedTick& tick = record.frames[0].ticks[0];
    // The tick sent before the first frame took no number. Counting starts at 1 and runs on across
    // frames, so the second frame holds tick 2.
    EXPECT_EQ(tick.number, 1);
    ASSERT_EQ(tick.keyboard.size(), 2u);
    EXPECT_EQ(tick.keyboard[0].dwOfs, 203u);
    EXPECT_EQ(tick.keyboard[0].dwData, 0x80u);
    EXPECT_EQ(tick.keyboard[1].dwTimeStamp, 4010u);
    EXPECT_EQ(tick.keyboard[1].dwSequence, 2u);
    ASSERT_EQ(tick.mouse.size(), 1u);
    EXPECT_EQ(tick.mouse[0].dwData, 0xFFFFFFFBu);
    EXPECT_TRUE(record.frames[1].tool_lines.empty());
    ASSERT_EQ(record.frames[1].ticks.size(), 1u);
    EXPECT_EQ(record.frames[1].ticks[0].number, 2);
    std::remove(path.c_str());
}

// Each case damages one thing and expects the exact message, with the number of the line where
// reading stopped.
TEST(RunRecord, AFileThatIsNoWholeRecordIsRefusedWithWhere) {
    const std::string good =
        "orven-record 1\nversion v1\nfixed-fps 0\nmodule - -\nstart\nf 5\nt 1\nk 1 2 3 4\nend\n";
    Record record;
    std::string error;
    ASSERT_TRUE(readRecord(good, record, error)) << error;
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "line 0: the header is cut short"},
        {good.substr(0, good.size() - 1), "the record ends inside a line (the file is cut short)"},
        {"orven-record 2\n", "line 1: record format 2, this ORVEN reads format 1"},
        {"orven-recorder 1\n", "line 1: not an ORVEN record"},
        {"orven-record 1\nversion v1\nstart\n", "line 3: the header lacks the version or the module"},
        {"orven-record 1\nversion v1\nmodule game.so \n", "line 3: a damaged header line"},
        {"orven-record 1\nversion v1\nmodule - -\nfixed-fps -1\n", "line 4: a wrong frame rate"},
        {"orven-record 1\nversion v1\nmodule - -\nstart\nt 1\n", "line 5: a tick before the first frame"},
        {"orven-record 1\nversion v1\nmodule - -\nstart\nf 9\nk 1 2 3 4\n",
         "line 6: an input record outside a tick"},
        {"orven-record 1\nversion v1\nmodule - -\nstart\nf 9\nf 8\n", "line 6: the clock runs backwards"},
        {"orven-record 1\nversion v1\nmodule - -\nstart\nf 9\nt 1\nk 1 2 3\n",
         "line 7: an unknown entry \"k 1 2 3\""},
        {"orven-record 1\nversion v1\nmodule - -\nstart\nf 9\nt 1\nm 1 2 3 -4\n",
         "line 7: a damaged input record"},
        {"orven-record 1\nversion v1\nmodule - -\nstart\nl a\\q\n", "line 5: a wrongly escaped console line"},
        {good + "f 10\n", "line 10: an entry after the end"},
    };
    // The same record and error serve every case, so each refusal must replace the earlier
    // message, not add to it.
    for (const auto& c : cases) {
        EXPECT_FALSE(readRecord(c.text, record, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(RunRecord, TheChecksumNamesTheFilesBytes) {
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes the byte
        // contents to disk before the checksum reads them.
        std::ofstream("a.bin") << "gem";
        std::ofstream("b.bin") << "gen";
    }
    EXPECT_EQ(recordChecksum("a.bin").size(), 16u);
    EXPECT_EQ(recordChecksum("a.bin"), recordChecksum("a.bin"));
    EXPECT_NE(recordChecksum("a.bin"), recordChecksum("b.bin"));
    // A file that cannot be read gives "-" instead of 16 characters.
    EXPECT_EQ(recordChecksum("no such file"), "-");
    std::remove("a.bin");
    std::remove("b.bin");
}

// A picture of one value throughout, with three bytes per pixel in the order red, green, blue.
Picture picture(int32_t width, int32_t height, uint8_t value) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgb.assign(static_cast<std::size_t>(width * height * 3), value);
    return p;
}

TEST(PictureCompare, CountsThePixelsBeyondTheToleranceAndTheLargestDifference) {
    const Picture expected = picture(3, 2, 100);
    Picture actual = expected;
    actual.rgb[0] = 103;        // pixel 0, red by 3
    actual.rgb[3 * 4 + 2] = 90; // pixel 4, blue by 10
    const struct {
        // A pixel counts when a channel differs by more than the tolerance, so a difference of 3
        // still counts at 2 but not at 3. The largest difference stays 10 whatever the tolerance.
        int32_t tolerance;
        int64_t pixels;
    } cases[] = {{0, 2}, {2, 2}, {3, 1}, {9, 1}, {10, 0}};
    for (const auto& c : cases) {
        const PictureDifference d = comparePictures(actual, expected, c.tolerance);
        EXPECT_TRUE(d.same_size);
        EXPECT_EQ(d.pixels, c.pixels) << "tolerance " << c.tolerance;
        EXPECT_EQ(d.largest, 10);
    }
    const PictureDifference d = comparePictures(actual, expected, 3);
    // Byte 12 is the red of pixel 4 (4 * 3).
    EXPECT_EQ(d.picture.rgb[12], 255); // the differing pixel in red
    EXPECT_EQ(d.picture.rgb[13], 0);
    // Pixel 0 differs by 3, within the tolerance, so it is darkened like an equal one: 100 or 103
    // divided by 4 is 25 in whole numbers.
    EXPECT_EQ(d.picture.rgb[0], 25); // the others darkened
    // Both pictures hold 18 bytes, so the sizes must be compared by width and height, not by
    // length.
    EXPECT_FALSE(comparePictures(picture(2, 3, 0), picture(3, 2, 0), 0).same_size);
}

TEST(PictureCompare, APictureWrittenIsReadBackPixelForPixel) {
    Picture p = picture(5, 3, 0); // rows of 15 bytes, padded to 16
    // The 45 values all differ, even where i * 7 wraps past 255, so swapped channels, mirrored
    // rows or padding read as pixels would show.
    for (std::size_t i = 0; i < p.rgb.size(); ++i)
        p.rgb[i] = static_cast<uint8_t>(i * 7);
    std::string error;
    ASSERT_TRUE(writePicture("p.bmp", p, error)) << error;
    Picture back;
    ASSERT_TRUE(readPicture("p.bmp", back, error)) << error;
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.rgb, p.rgb);
    // Cut short, it is refused.
    const std::string whole = fileText("p.bmp");
    // The text was taken into memory first because opening the file for writing empties it. Four
    // bytes fewer leave the last stored row incomplete.
    std::ofstream("p.bmp", std::ios::binary) << whole.substr(0, whole.size() - 4);
    EXPECT_FALSE(readPicture("p.bmp", back, error));
    EXPECT_EQ(error, "p.bmp is cut short");
    std::remove("p.bmp");
}

} // namespace
