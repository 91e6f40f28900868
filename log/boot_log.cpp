#include "log/boot_log.h"

#include <ctime>

BootLog::BootLog(const char* file_name) : std::ofstream(file_name, std::ios::out | std::ios::trunc) {
    if (!std::ofstream::is_open()) {
        isOpen = false;
        return;
    }
    static_cast<std::ostream&>(*this) << "DD-MM-YYYY HH:MM:SS\n" << std::flush;
    static_cast<std::ostream&>(*this) << timeStamp() << " - " << file_name << " created\n" << std::flush;
    atLineStart = true;
    isOpen = true;
}

BootLog::~BootLog() {
    // The closing line ignores `atLineStart`: it is always a line of its own prefix.
    if (isOpen)
        static_cast<std::ostream&>(*this) << timeStamp() << " - closing orven.log\n" << std::flush;
}

std::string BootLog::timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (std::strftime(time_stamp, sizeof time_stamp, "%d-%m-%Y %H:%M:%S", &local) == 0)
        time_stamp[0] = '\0';
    return time_stamp;
}

BootLog& BootLog::write(const char* text) {
    if (atLineStart) {
        atLineStart = false;
        if (isOpen)
            static_cast<std::ostream&>(*this) << timeStamp() << " - ";
    }
    if (isOpen)
        static_cast<std::ostream&>(*this) << text;
    return *this;
}

BootLog& BootLog::end() {
    atLineStart = true;
    if (isOpen)
        static_cast<std::ostream&>(*this) << '\n' << std::flush;
    return *this;
}
