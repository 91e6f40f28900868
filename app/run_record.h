// The record of a run: what reached ORVEN from outside, frame by frame and
// tick by tick, in ORVEN's own text format (docs/record-format.md).
//
// `RecordWriter` writes a record as the run goes, one line an entry, and
// flushes it at every frame's end, so that a run that crashes keeps what came
// before. `readRecord` reads a whole record back for a replay; it refuses a
// file that is not a record, has a damaged or unknown line, or ends inside a
// line, saying where.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "orven/input.h"

inline constexpr int record_format_version = 1;

struct RecordHeader {
    std::string version;   // the ORVEN version that made the record
    int32_t fixed_fps = 0; // --fixed-fps of the recorded run; 0: the real clock
    std::string module;    // the loaded module's file when the record began; "-" for none
    std::string checksum;  // recordChecksum of that file; "-" for none
};

// One tick: the records it delivered, the keyboard's first, then the mouse's.
struct RecordedTick {
    int64_t number = 0; // ticks since the record began, from 1
    std::vector<DIDEVICEOBJECTDATA> keyboard;
    std::vector<DIDEVICEOBJECTDATA> mouse;
};

struct RecordedFrame {
    std::vector<std::string> tool_lines; // run at the safe point before the frame
    int64_t nanoseconds = 0;             // the run clock's reading for the frame
    std::vector<RecordedTick> ticks;     // the ticks the frame ran
};

struct Record {
    RecordHeader header;
    std::vector<RecordedFrame> frames;
    bool ended = false; // the recording was stopped; false when the run was cut short
};

// A file's checksum as records name it: FNV-1a of its bytes, 16 hexadecimal
// digits; "-" when the file cannot be read.
std::string recordChecksum(const std::string& path);

// Reads a record from its text. False with `error` ("line N: why") when the
// text is no whole record of this format version.
bool readRecord(const std::string& text, Record& record, std::string& error);

class RecordWriter {
public:
    RecordWriter() = default;
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    ~RecordWriter() { stop(); }

    // Creates `path` and writes the header. False with `error` when the file
    // cannot be made.
    bool start(const std::string& path, const RecordHeader& header, std::string& error);
    // Writes the end line and closes the file; nothing when not recording.
    void stop();
    bool recording() const { return file != nullptr; }

    void toolLine(const std::string& line);
    void frame(int64_t nanoseconds);
    // A tick begins; its records follow.
    void tick();
    void records(bool keyboard, const DIDEVICEOBJECTDATA* records, int count);
    void typedLine(const std::string& line);
    void focus(bool active);
    void close();
    // Writes out what the frame added.
    void frameEnded();

private:
    void line(const std::string& text);

    std::FILE* file = nullptr;
    int64_t ticks = 0;   // ticks written
    bool framed = false; // a frame was written: ticks and records begin with the next tick
};
