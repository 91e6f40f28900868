// The boot log: "orven.log", a text file that traces start-up, device creation,
// module loading and shutdown, one time-stamped line at a time.
//
// There is one instance, `boot_log`, defined with the other process-wide objects
// (app/globals.cpp). It creates the file before `WinMain` runs and writes the
// closing line when the process exits, so the log exists for the whole run. The
// file is made by `create`, which `main` calls once it has read the options
// that come before the command line (`--help` and `--version` answer without a
// log); a program without ORVEN's `main` (a unit test, a benchmark) gets it with
// its first line.
//
// A writer inserts one or more pieces of text and ends the line with `logEnd`:
//     boot_log << "Command line parameters: " << command_line << logEnd;
// Every finished line is flushed at once. If the file cannot be created the log
// is off for the run (`main` says so on stderr). Only a regular file is
// written: a symbolic link, a FIFO or a device named "orven.log" is left alone
// and the log is off, so that the file cannot be made to destroy another nor
// keep the program waiting. A write that fails (a full disk) is said on stderr
// once, naming the file; the lines after it are lost.
//
// Control bytes (a line feed, a carriage return, an escape...) in the text of a
// line are written as \n, \r, \t or \xHH: a name that holds a line feed stays
// on its line and cannot pass for lines of its own.
//
// When a fatal signal ends the program, its handler writes the last lines
// (log/fatal_signal.h) through `writeLastLines`, which takes no lock, allocates
// nothing and asks for no time zone: it writes to a second descriptor of the
// file, opened in advance, with the local time's offset from UTC that the last
// ordinary time stamp found.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/file.h"
#include "platform/signals.h"

struct LogEnd {};
inline constexpr LogEnd logEnd{};

// Asks the constructor to leave the file to `create`.
struct CreateLater {};
inline constexpr CreateLater create_later{};

// The stream's buffer: the bytes written since the last flush, handed to the
// file at each flush. After a write fails, every write fails.
class LogFileBuffer : public std::streambuf {
public:
    bool open(const char* path);
    void close();
    bool isOpen() const { return file.descriptor >= 0; }
    platform::OutputFile output() const { return file; }
    // Whether a write has failed, and the system's reason for it.
    bool failed() const { return !failure.empty(); }
    const std::string& failureReason() const { return failure; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    bool writePending();

    platform::OutputFile file;
    std::string pending;
    std::string failure;
};

class BootLog : public std::ofstream {
public:
    // Creates the file at once.
    explicit BootLog(const char* file_name);
    BootLog(const char* file_name, CreateLater);
    ~BootLog() override;

    // Creates the file and writes the header and the creation line; nothing
    // after the first call. Whether the file is open tells if it could be made.
    void create();
    // Whether the log's file is open (the file stream's own is never opened:
    // the log writes through its buffer).
    bool is_open() const { return isOpen; }
    // The file's path, absolute from the directory it is created in.
    std::string path() const;

    BootLog(const BootLog&) = delete;
    BootLog& operator=(const BootLog&) = delete;

    // The current local time as "DD-MM-YYYY HH:MM:SS" (always 19 characters).
    std::string timeStamp();

    BootLog& write(const char* text);
    BootLog& end();

    // `text` as a line of its own, then the closing line, with async-signal-safe
    // calls only: for a fatal signal's handler, after which the process ends
    // without this destructor. A line the stream had begun and not ended is lost.
    // Nothing when the file is not open or already closed. Lines the program
    // goes on writing afterwards (a fault on another thread leaves the
    // program's thread running while a sanitizer reports it) are dropped, so
    // they cannot write over these, which go to the file's end by another
    // descriptor.
    void writeLastLines(const char* text);

private:
    bool atLineStart = true;
    bool isOpen = false;
    const char* file_name;
    bool created = false;
    std::string full_path; // set by `create`
    bool failure_told = false;
    LogFileBuffer file;
    char time_stamp[20] = {};
    platform::SignalSafeFile last_lines_file;
    std::atomic<int64_t> utc_offset{0}; // seconds local time is ahead of UTC
    std::atomic<bool> last_lines_written{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};

// "DD-MM-YYYY HH:MM:SS" of a time given as seconds since 1970-01-01 00:00:00 of
// the local clock, by arithmetic alone (so a signal handler may call it): 19
// characters and a terminating zero in `out`.
void formatLocalSeconds(int64_t local_seconds, char (&out)[20]);

inline BootLog& operator<<(BootLog& log, const char* text) {
    return log.write(text);
}
inline BootLog& operator<<(BootLog& log, const std::string& text) {
    return log.write(text.c_str());
}
inline BootLog& operator<<(BootLog& log, LogEnd) {
    return log.end();
}

extern BootLog boot_log;
