// The process entry point: stands in for the platform's WinMain call.
#include <string>

#include "app/startup.h"
#include "log/fatal_signal.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
    // Before the disclaimer: a quit signal then refuses it, and a fatal signal
    // anywhere leaves its line in the boot log.
    platform::installSignalHandlers(logFatalSignal);

    // The command line is the text after the program name: the arguments joined
    // by single blanks.
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            command_line += ' ';
        command_line += argv[i];
    }
    return WinMain(nullptr, command_line.c_str());
}
