// Script execution: how many lines a second `exec` runs, and what each line
// keeps (the history entry, and for an echoed line the console entry).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

#include <malloc.h>
#include <unistd.h>

#include "app/startup.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/variables.h"

namespace {

constexpr int script_lines = 100000;

std::string writeScript(const char* name, const std::string& line_prefix) {
    const std::string path = std::string("/tmp/orven-bench-") + std::to_string(getpid()) + "-" + name;
    std::ofstream script(path);
    for (int i = 0; i < script_lines; ++i)
        script << line_prefix << i << '\n';
    return path;
}

void runScript(benchmark::State& state, const std::string& line_prefix, const char* name) {
    static int32_t value = 0;
    registerBuiltinCommands();
    registerInt("value", &value);
    resource_directory.clear();
    const std::string path = writeScript(name, line_prefix);
    ArgList args{path};
    std::size_t kept_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        command_history.clear();
        command_history.shrink_to_fit();
        console_buffer.clear();
        console_buffer.shrink_to_fit();
        const std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();

        execCommand(&args);

        state.PauseTiming();
        kept_bytes = mallinfo2().uordblks - before;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * script_lines);
    state.counters["bytes_per_line"] = static_cast<double>(kept_bytes) / script_lines;
    unlink(path.c_str());
}

void SetIntLines(benchmark::State& state) {
    runScript(state, "set value ", "set.orven");
}
void EchoedLines(benchmark::State& state) {
    runScript(state, "unknown word number ", "echo.orven");
}

} // namespace

BENCHMARK(SetIntLines)->Unit(benchmark::kMillisecond);
BENCHMARK(EchoedLines)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
