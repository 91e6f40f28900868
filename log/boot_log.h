// The boot log: "orven.log", a text file that traces start-up, device creation,
// module loading and shutdown, one time-stamped line at a time.
//
// There is one instance, `boot_log`, defined with the other process-wide objects
// (app/globals.cpp). It opens the file before `WinMain` runs and writes the
// closing line when the process exits, so the log exists for the whole run.
//
// A writer inserts one or more pieces of text and ends the line with `logEnd`:
//     boot_log << "Command line parameters: " << command_line << logEnd;
// Every finished line is flushed at once. If the file cannot be created the log
// is silently off for the run; nothing is ever reported about the log itself.
#pragma once

#include <fstream>
#include <string>

struct LogEnd {};
inline constexpr LogEnd logEnd{};

class BootLog : public std::ofstream {
public:
    explicit BootLog(const char* file_name);
    ~BootLog() override;

    BootLog(const BootLog&) = delete;
    BootLog& operator=(const BootLog&) = delete;

    // The current local time as "DD-MM-YYYY HH:MM:SS" (always 19 characters).
    std::string timeStamp();

    BootLog& write(const char* text);
    BootLog& end();

private:
    bool atLineStart = true;
    bool isOpen = false;
    char time_stamp[20] = {};
};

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
