// Catches what the boot log writes while it lives, instead of the file: tests of
// one binary run side by side in one directory and would share "orven.log".
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "log/boot_log.h"

namespace doubles {

class LogCapture {
public:
    LogCapture() : previous(static_cast<std::ostream&>(boot_log).rdbuf(&captured)) {}
    ~LogCapture() { static_cast<std::ostream&>(boot_log).rdbuf(previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines written since the capture began (or since the last take),
    // without their time stamps.
    std::vector<std::string> take() {
        std::vector<std::string> lines;
        std::istringstream text(captured.str());
        std::string line;
        while (std::getline(text, line))
            lines.push_back(line.size() > 22 && line.compare(19, 3, " - ") == 0 ? line.substr(22) : line);
        captured.str("");
        return lines;
    }

private:
    std::stringbuf captured;
    std::streambuf* previous;
};

} // namespace doubles
