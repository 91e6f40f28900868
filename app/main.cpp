// The process entry point: stands in for the platform's WinMain call.
#include <cstdio>
#include <string>

#include "app/options.h"
#include "app/startup.h"
#include "console/overlay.h"
#include "log/boot_log.h"
#include "log/fatal_signal.h"
#include "log/tell_user.h"
#include "modules/module_watch.h"
#include "platform/control.h"
#include "platform/directory.h"
#include "platform/signals.h"
#include "platform/system.h"

namespace {

// Exit code of a wrong option: the shell's for a usage error.
constexpr int usage_error = 2;

void printOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace

int main(int argc, char** argv) {
    // The command line is what follows the options: the remaining arguments
    // joined by single blanks.
    std::string command_line, error;
    switch (readOptions(argc, argv, run_options, command_line, error)) {
    case OptionsRead::help:
        printOut(helpText());
        return 0;
    case OptionsRead::version:
        printOut("ORVEN " + version_text + "\n");
        return 0;
    case OptionsRead::invalid:
        tellUser(error + " (orven --help lists the options)");
        return usage_error;
    case OptionsRead::run:
        break;
    }
    // A tool's line for a running ORVEN: nothing of this process's own runs.
    if (run_options.send) {
        std::string reply, failure;
        if (!platform::sendControlLine(platform::currentDirectory(), run_options.to, run_options.line, reply,
                                       failure)) {
            tellUser(failure);
            return 1;
        }
        printOut(reply);
        return 0;
    }
    if (run_options.watch)
        module_watch = true;

    // Before the disclaimer: a quit signal then refuses it, and a fatal signal
    // anywhere leaves its line in the boot log.
    platform::installSignalHandlers(logFatalSignal, logRepeatedQuit);

    boot_log.create();
    const std::string log_path = boot_log.path();
    if (boot_log.is_open())
        tellUser("log in " + log_path);
    else
        tellUser("cannot create the log " + log_path + "; running without one");

    if (run_options.headless)
        platform::runHeadless();
    return WinMain(nullptr, command_line.c_str());
}
