/*
 * Puts one layer between the main loop and its sources of time, input and tool lines, so that a
 * run can be timed artificially, written down or repeated. Each frame passes through
 * safePointLines, holdFrameClock, tickInput for each due tick, and frameEnded, in that order. In a
 * replay the frame and tick counters in `replay` choose what is delivered, and the order of the
 * calls keeps them right. The writer is fed on the live and the replay path alike, so a replay can
 * itself be recorded.
 */
#include "app/deterministic_run.h"

#include <fstream>
#include <sstream>

#include "app/options.h"
#include "app/run_failure.h"
#include "app/run_record.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "console/overlay.h"
#include "console/tool_lines.h"
#include "input/keyboard_mouse.h"
#include "log/tell_user.h"
#include "modules/module_host.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "platform/window_system.h"

namespace {

RecordWriter writer;

struct Replay {
    bool on = false;
    Record record;
    std::size_t frame = 0; // the frame being drawn, counted from 1; 0 before the first
    std::size_t tick = 0;  // the next of the frame's ticks
    bool diverged = false;
};
Replay replay;

int64_t frames_held = 0;  // frames drawn on the held clock
int64_t last_reading = 0; // the held clock's reading of the frame before
int64_t fixed_step = 0;   // nanoseconds a frame on the fixed clock; 0 for none

// Clears the three hooks that startRecording sets, so that input and lines no longer reach the
// writer.
void stopObserving() {
    on_input_read = nullptr;
    on_typed_line = nullptr;
    on_tool_line = nullptr;
}

// On failure it returns false with the reason in `error` and leaves the hooks as they were. They
// are set only once the writer has started, so nothing is observed before the header is given.
bool startRecording(const std::string& path, std::string& error) {
    RecordHeader header;
    header.version = version_text;
    header.fixed_fps = run_options.fixed_fps;
    header.module = loadedModuleFile().empty() ? "-" : loadedModuleFile();
    // "-" stands for no module here and in beginReplay, so a record made without a module matches
    // only a run without one.
    header.checksum = loadedModuleFile().empty() ? "-" : recordChecksum(loadedModuleFile());
    // A name with a blank would split the header's line: the checksum says
    // which file it was.
    for (char& c : header.module)
        if (c == ' ')
            c = '_';
    if (!writer.start(path, header, error))
        return false;
    // The lambdas capture nothing and reach `writer` as a static object, so they stay valid for as
    // long as the hooks hold them.
    on_input_read = [](bool keyboard, const DIDEVICEOBJECTDATA* records, int count) {
        writer.records(keyboard, records, count);
    };
    on_typed_line = [](const std::string& line) { writer.typedLine(line); };
    on_tool_line = [](const std::string& line) { writer.toolLine(line); };
    return true;
}

void stopRecording() {
    writer.stop();
    stopObserving();
}

// `read` tells whether the file opened, which the text cannot: an empty file and a missing one
// both give an empty string.
std::string fileText(const std::string& path, bool& read) {
    std::ifstream in(path, std::ios::binary);
    read = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only notes the failure; the caller must still return false to stop the replay.
void refuse(const std::string& why) {
    noteRunFailure(RunFailure::replay_refused, "cannot replay " + run_options.replay + ": " + why);
}

// Says once that the run left the record's ticks: the module then did not
// run as it did when recorded.
void diverged(const std::string& what) {
    if (replay.diverged)
        return;
    replay.diverged = true;
    tellUser("replay: " + what + " at frame " + std::to_string(replay.frame) +
             "; the run no longer follows the record");
}

// Needs the module loaded already, because the record's checksum is compared with that of the
// loaded file. --replay-any skips the version and module checks, but an unreadable or malformed
// record is refused all the same. `replay.on` is set last, so a refusal leaves the replay off.
bool beginReplay() {
    bool read = false;
    const std::string text = fileText(run_options.replay, read);
    std::string error;
    if (!read) {
        refuse("the file cannot be read");
        return false;
    }
    if (!readRecord(text, replay.record, error)) {
        refuse(error);
        return false;
    }
    const RecordHeader& header = replay.record.header;
    if (!run_options.replay_any) {
        if (header.version != version_text) {
            refuse("it was made by ORVEN " + header.version + ", this is ORVEN " + version_text +
                   " (--replay-any replays it all the same)");
            return false;
        }
        // The checksum decides, not the name: the same module under another file name is accepted.
        const std::string loaded = loadedModuleFile().empty() ? "-" : recordChecksum(loadedModuleFile());
        if (header.checksum != loaded) {
            refuse("it was made with the module " + header.module + " (checksum " + header.checksum +
                   "), not with " + (loadedModuleFile().empty() ? "no module" : loadedModuleFile()) +
                   " (checksum " + loaded + ") (--replay-any replays it all the same)");
            return false;
        }
    }
    replay.on = true;
    return true;
}

} // namespace

bool beginDeterministicRun() {
    // Adding half the divisor rounds to the nearest nanosecond: 60 frames a second give 1000000030
    // / 60 = 16666667. The option's upper limit of 1000000 keeps the sum within 32 bits.
    if (run_options.fixed_fps > 0)
        fixed_step = (1000000000 + run_options.fixed_fps / 2) / run_options.fixed_fps;
    if (!run_options.replay.empty() && !beginReplay())
        return false;
    // Comes after the replay's checks, so a refused replay starts no record. A record that cannot
    // be started is only reported, and the run goes on without it.
    if (!run_options.record.empty()) {
        std::string error;
        if (!startRecording(run_options.record, error))
            tellUser("no record: " + error);
    }
    return true;
}

void endDeterministicRun() {
    stopRecording();
}

bool replaying() {
    return replay.on;
}

// A replay's recorded rate goes before this run's own --fixed-fps, and both before `max_fps`.
// Whether a window is shown is settled at the first call, so the options must have been read by
// then.
int32_t frameCap(int32_t max_fps) {
    static const bool shown = !run_options.headless && platform::hasDisplay();
    if (!shown)
        return max_fps;
    if (replay.on && replay.record.header.fixed_fps > 0)
        return replay.record.header.fixed_fps;
    if (run_options.fixed_fps > 0)
        return run_options.fixed_fps;
    return max_fps;
}

// The sources are tried in order: replay, fixed rate, recording. At 60 frames a second the first
// two readings are 16666667 and 33333334 ns, so each frame is 0.016666667 s long. A replay frame
// past the record's end repeats the last reading and has length 0.
bool holdFrameClock(double& frame_seconds) {
    int64_t reading = 0;
    if (replay.on) {
        ++replay.frame;
        replay.tick = 0;
        // The quit after the record's last frame comes before another frame.
        reading = replay.frame > replay.record.frames.size()
                      ? last_reading
                      : replay.record.frames[replay.frame - 1].nanoseconds;
    } else if (fixed_step > 0) {
        reading = (frames_held + 1) * fixed_step;
    } else if (writer.recording()) {
        reading = platform::nanosecondsSinceFirstReading();
    } else {
        return false;
    }
    frame_seconds = static_cast<double>(reading - last_reading) * 1e-9;
    last_reading = reading;
    ++frames_held;
    // drawFrame reads the run clock straight after this call, so the clock must be held before
    // returning.
    platform::holdRunClock(reading);
    writer.frame(reading);
    return true;
}

void tickInput() {
    writer.tick();
    if (!replay.on) {
        readInput();
        return;
    }
    // Outside the recorded frames nothing is delivered, and the devices are not read either.
    if (replay.frame == 0 || replay.frame > replay.record.frames.size())
        return;
    const RecordedFrame& frame = replay.record.frames[replay.frame - 1];
    // A surplus tick gets no input; the module's tick routine still runs after it.
    if (replay.tick >= frame.ticks.size()) {
        diverged("a tick the record does not have");
        return;
    }
    const RecordedTick& tick = frame.ticks[replay.tick++];
    // A replay recorded again gives its record back.
    writer.records(true, tick.keyboard.data(), static_cast<int>(tick.keyboard.size()));
    writer.records(false, tick.mouse.data(), static_cast<int>(tick.mouse.size()));
    deliverInput(true, tick.keyboard.data(), static_cast<int>(tick.keyboard.size()));
    deliverInput(false, tick.mouse.data(), static_cast<int>(tick.mouse.size()));
}

// Runs before holdFrameClock counts the new frame, so `replay.frame` used as an index from 0
// already names the coming frame: after frame 4 it is 4, which is the fifth entry.
void safePointLines() {
    if (!replay.on) {
        runToolLines();
        return;
    }
    // The lines before the next frame.
    if (replay.frame < replay.record.frames.size())
        for (const std::string& line : replay.record.frames[replay.frame].tool_lines) {
            writer.toolLine(line);
            consoleExecute(line);
        }
}

void frameEnded() {
    writer.frameEnded();
    if (!replay.on || replay.frame > replay.record.frames.size())
        return;
    // drawFrame has raised `replay.frame` to at least 1 by now, so the index is valid. With two
    // recorded ticks and one run, `replay.tick` is 1 and the run is reported as diverged.
    if (replay.tick < replay.record.frames[replay.frame - 1].ticks.size())
        diverged("fewer ticks than the record has");
    if (replay.frame == replay.record.frames.size())
        platform::postQuitMessage(0);
}

void noteFocus(bool active) {
    writer.focus(active);
}

void noteClose() {
    writer.close();
}

void recordCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("record: Records the input from here on, for a replay (orven --replay FILE).");
        consolePrint("Usage: \"record <file>\"");
        return;
    }
    // The command's file name is put behind the resource directory, whereas --record's path is
    // used as given.
    const std::string path = resource_directory + (*args)[0];
    std::string error;
    if (startRecording(path, error))
        consolePrint("Recording to " + (*args)[0]);
    else
        consolePrint("record: " + error);
}

void stopRecordCommand(ArgList*) {
    if (!writer.recording()) {
        consolePrint("stoprecord: not recording");
        return;
    }
    stopRecording();
    consolePrint("Recording stopped");
}
