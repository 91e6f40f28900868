// The options that come before the command line:
//     orven [--help | --version] [--headless] [--frames N] [--screenshot FILE] [--max-fps N] [--vsync]
//           [--watch] [--fixed-fps N] [--record FILE] [--replay FILE] [--replay-any]
//           [--compare FILE] [--tolerance N] [--] [command line]
//     orven --send LINE [--to PID]
//
// Options are taken off the front of the arguments only, and only as these exact
// words; the first argument that is not one of them starts the command line, which
// `WinMain` acts on by its own rule (the arguments joined by single blanks), even
// when it holds such words further on. Before the command line, a word that
// starts with "--" and is no option is an error, and "--" itself ends the
// options: the arguments after it are the command line.
#pragma once

#include <cstdint>
#include <string>

struct RunOptions {
    bool headless = false;   // no display, whatever the environment names
    int64_t frames = 0;      // end as `quit` does after this many presented frames; 0: no limit
    std::string screenshot;  // save the last presented frame here at the end (empty: none)
    int32_t max_fps = 0;     // the first value of `maxfps`: the frame cap, 0 for none
    bool vsync = false;      // the first value of `vsync`: presentation waits for the display
    bool watch = false;      // module_watch on from the start
    bool send = false;       // send `line` to a running ORVEN instead of running one
    std::string line;        // --send's line
    int64_t to = 0;          // --to: the process to send it to; 0: the one started here
    int32_t fixed_fps = 0;   // every frame advances the run clock by 1/fixed_fps s; 0: the real clock
    std::string record;      // write the run's record here (empty: none)
    std::string replay;      // replay this record (empty: none)
    bool replay_any = false; // replay a record of another version or module all the same
    std::string compare;     // compare the screenshot with this BMP file at the end (empty: none)
    int32_t tolerance = 0;   // the largest difference in a channel that --compare lets pass
};
extern RunOptions run_options; // app/globals.cpp

enum class OptionsRead { run, help, version, invalid };

// Reads the options of `argv[1..argc)` into `options` and the rest into
// `command_line`. `invalid` with `error` saying why for an unknown option, or one
// that lacks its value or has a wrong one; `help` or `version` when asked for (the first wins).
OptionsRead readOptions(int argc, const char* const* argv, RunOptions& options, std::string& command_line,
                        std::string& error);

// What `--help` prints.
std::string helpText();

// Where `--screenshot FILE` is written: FILE as given when absolute, else in the
// start directory (the current directory ORVEN was started in), whatever
// `resdirectory` holds by the end.
std::string screenshotPath(const std::string& file);
