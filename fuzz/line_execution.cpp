// Line execution: each line of the input goes through consoleExecute, as typed
// lines do, with the built-in commands, one variable of each type and a module
// that sends lines of its own (console_host.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/commands.h"
#include "console/console_buffer.h"
#include "console_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpConsoleHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    // Typed lines that dump the console and execute the dump double it every
    // time: each line's work is linear in what it names (typed, the dump is an
    // outermost script, run whole), but the input's is exponential in its
    // length. An input stops once it has grown the console this far.
    while (start <= input.size() && console_buffer.size() < 100000) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        // The line goes on as text: a NUL byte ends it, as in a script.
        consoleExecute(input.substr(start, end - start).c_str());
        start = end + 1;
    }
    fuzz::resetConsoleHost();
    return 0;
}
