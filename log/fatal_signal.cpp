#include "log/fatal_signal.h"

#include "log/boot_log.h"

namespace {

// Appends to a fixed buffer, cutting what does not fit: no allocation.
class LineBuffer {
public:
    LineBuffer(char* out, size_t size) : out(out), size(size) {
        if (size > 0)
            out[0] = '\0';
    }
    LineBuffer& operator<<(const char* text) {
        for (; text != nullptr && *text != '\0' && length + 1 < size; ++text)
            out[length++] = *text;
        if (size > 0)
            out[length] = '\0';
        return *this;
    }

private:
    char* out;
    size_t size;
    size_t length = 0;
};

} // namespace

void fatalSignalLine(const char* signal_name, RunningCode running, char* out, size_t size) {
    LineBuffer line(out, size);
    line << "Fatal signal " << signal_name;
    if (running.module != nullptr) {
        line << " in module " << running.module;
        if (running.entry == module_being_loaded)
            line << " while it was being loaded";
        else if (running.entry != nullptr)
            line << ", entry " << running.entry;
    }
}

void logFatalSignal(const char* signal_name, bool program_thread) {
    char line[1024];
    fatalSignalLine(signal_name, program_thread ? runningCode() : RunningCode{}, line, sizeof line);
    boot_log.writeLastLines(line);
}
