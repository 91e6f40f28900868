// Script execution: how many lines a second `exec` runs, and what each line
// keeps (the history entry, and the console entry it prints).
//
// SetLines runs a script of `set` lines against its floor, the bare loop that
// reads the same file line by line and does nothing else, both in every
// iteration, one after the other: `exec_over_getline` is the median of the
// iterations' ratios, so the drift of a shared machine between two runs does
// not enter it. The reported time is exec's alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "app/builtin_commands.h"
#include "app/startup.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/variables.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string writeScript(const char* name, const std::string& line_prefix, int64_t lines) {
    const std::string path = std::string("/tmp/orven-bench-") + std::to_string(getpid()) + "-" + name;
    std::ofstream script(path);
    for (int64_t i = 0; i < lines; ++i)
        script << line_prefix << i << '\n';
    return path;
}

void prepareConsole() {
    static int32_t value = 0;
    registerBuiltinCommands();
    registerInt("value", &value);
    resource_directory.clear();
}

// The bytes of the process's private anonymous mappings, as the kernel lists
// them: the blocks malloc maps on their own (large vectors) and the pages the
// line lists take from the system (platform/memory.h).
std::size_t anonymousMappedBytes() {
    std::ifstream maps("/proc/self/maps");
    std::size_t total = 0;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0, inode = 0;
        char permissions[5] = {};
        int name_at = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %lu %n", &start, &end, permissions, &inode,
                        &name_at) < 4)
            continue;
        if (inode == 0 && line.c_str()[name_at] == '\0' && std::string(permissions) == "rw-p")
            total += end - start;
    }
    return total;
}

// The memory in use: the heap, and the anonymous mappings (the blocks malloc
// maps on their own and the line lists' pages).
std::size_t memoryInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + anonymousMappedBytes();
}

// Empties what a script's lines keep and returns the heap in use after it.
std::size_t emptyHistoryAndBuffer() {
    command_history.clear();
    command_history.shrink_to_fit();
    console_buffer.clear();
    console_buffer.shrink_to_fit();
    return memoryInUse();
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: the file read line by line, nothing done with the lines.
double getlineSeconds(const std::string& path) {
    const auto start = Clock::now();
    std::ifstream script(path);
    std::string line;
    while (std::getline(script, line))
        benchmark::DoNotOptimize(line.data());
    return secondsSince(start);
}

void SetLines(benchmark::State& state) {
    const int64_t lines = state.range(0);
    prepareConsole();
    const std::string path = writeScript("set.orven", "set value ", lines);
    ArgList args{path};
    std::size_t kept_bytes = 0;
    double floor_seconds = 0;
    double exec_seconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const std::size_t before = emptyHistoryAndBuffer();
        const double floor = getlineSeconds(path);
        const auto start = Clock::now();
        execCommand(&args);
        const double exec = secondsSince(start);
        kept_bytes = memoryInUse() - before;
        state.SetIterationTime(exec);
        floor_seconds += floor;
        exec_seconds += exec;
        ratios.push_back(exec / floor);
    }
    std::sort(ratios.begin(), ratios.end());
    const double iterations = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["exec_lines_per_s"] = iterations * static_cast<double>(lines) / exec_seconds;
    state.counters["getline_lines_per_s"] = iterations * static_cast<double>(lines) / floor_seconds;
    state.counters["exec_over_getline"] = ratios[ratios.size() / 2];
    state.counters["bytes_per_line"] = static_cast<double>(kept_bytes) / static_cast<double>(lines);
    emptyHistoryAndBuffer();
    unlink(path.c_str());
}

void EchoedLines(benchmark::State& state) {
    constexpr int64_t lines = 100000;
    prepareConsole();
    const std::string path = writeScript("echo.orven", "unknown word number ", lines);
    ArgList args{path};
    std::size_t kept_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = emptyHistoryAndBuffer();
        state.ResumeTiming();

        execCommand(&args);

        state.PauseTiming();
        kept_bytes = memoryInUse() - before;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["bytes_per_line"] = static_cast<double>(kept_bytes) / lines;
    emptyHistoryAndBuffer();
    unlink(path.c_str());
}

} // namespace

// Odd counts, so that the median ratio is one iteration's.
BENCHMARK(SetLines)->Arg(100000)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SetLines)->Arg(1000000)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EchoedLines)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
