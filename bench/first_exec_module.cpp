// The first `exec` of a script in a fresh process, as a user meets it: loaded
// from the command line (orven --headless --frames 1 load first_exec.so), the
// module's start reads the script ORVEN_BENCH_SCRIPT with a bare getline loop
// (the floor), then has ORVEN execute it (its lines set the module's int
// `value`, as bench_console's do), and appends one line to
// ORVEN_BENCH_RESULT: "getline_ms exec_ms lines". Nothing ran in the process
// before but ORVEN's own start-up, so the exec pays for every fresh page its
// lines' history and console entries take, as the first run does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <orven/orven_module.h>

namespace {

HostServices host;
int32_t value = 0; // what the script's lines set, as the warm benchmark's do

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void start() {
    const char* script = std::getenv("ORVEN_BENCH_SCRIPT");
    const char* result = std::getenv("ORVEN_BENCH_RESULT");
    if (script == nullptr || result == nullptr)
        return;
    host.registerInt("value", &value);
    long lines = 0;
    auto started = std::chrono::steady_clock::now();
    {
        std::ifstream file(script);
        std::string line;
        while (std::getline(file, line))
            ++lines;
    }
    const double getline_ms = millisecondsSince(started);
    const std::string command = std::string("exec ") + script;
    started = std::chrono::steady_clock::now();
    host.consoleExecute(command.c_str());
    const double exec_ms = millisecondsSince(started);
    if (std::FILE* out = std::fopen(result, "a")) {
        std::fprintf(out, "%.3f %.3f %ld\n", getline_ms, exec_ms, lines);
        std::fclose(out);
    }
}

} // namespace

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    return module;
}
