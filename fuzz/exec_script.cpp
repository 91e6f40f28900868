// `exec` of arbitrary file contents: the input is written to a script in the
// scratch directory and run, with the console of console_host.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/commands.h"
#include "console_host.h"

namespace {
std::string script_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpConsoleHost();
    script_path = fuzz::scratchDirectory() + "input.orven";
    std::atexit([] { std::remove(script_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(script_path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    consoleExecute("exec input.orven");
    fuzz::resetConsoleHost();
    return 0;
}
