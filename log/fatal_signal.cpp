/*
 * Builds the one line that reports a signal and passes it to BootLog::writeLastLines, which adds
 * the time stamp and the closing line. Both reporting functions assemble their text in a stack
 * array through LineBuffer. What they say about modules comes from the running-code record and the
 * list of released modules in log/running_code.cpp.
 */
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
        // The `+ 1` keeps a byte for the terminating zero: a size of 20 stores at most 19
        // characters. A null text adds nothing.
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

// " in module <module>, entry <entry>", or nothing for host code.
void describeRunningCode(LineBuffer& line, RunningCode running) {
    if (running.module == nullptr)
        return;
    line << " in module " << running.module;
    // Compared as a pointer, not as text: only the shared array itself marks a load in progress.
    if (running.entry == module_being_loaded)
        line << " while it was being loaded";
    else if (running.entry != nullptr)
        line << ", entry " << running.entry;
}

} // namespace

void fatalSignalLine(const char* signal_name, RunningCode running, char* out, size_t size) {
    LineBuffer line(out, size);
    line << "Fatal signal " << signal_name;
    describeRunningCode(line, running);
}

bool logRepeatedQuit(const char* signal_name) {
    const RunningCode running = runningCode();
    if (running.module == nullptr)
        return false;
    char text[1024];
    LineBuffer line(text, sizeof text);
    line << "Quit signal " << signal_name << " again";
    describeRunningCode(line, running);
    line << ": ending at once";
    boot_log.writeLastLines(text);
    return true;
}

void unloadedCodeLine(const char* signal_name, const char* module, char* out, size_t size) {
    LineBuffer line(out, size);
    line << "Fatal signal " << signal_name << " in code of unloaded module " << module;
}

void logFatalSignal(const char* signal_name, bool program_thread, uintptr_t code_address) {
    char line[1100];
    // The running-code record speaks for the program's thread alone, so a fault on another thread
    // passes an empty RunningCode and names no running module.
    if (const char* released = releasedModuleAt(code_address))
        unloadedCodeLine(signal_name, released, line, sizeof line);
    else
        fatalSignalLine(signal_name, program_thread ? runningCode() : RunningCode{}, line, sizeof line);
    boot_log.writeLastLines(line);
}
