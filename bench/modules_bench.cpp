// One load/unload cycle of the recording module, the way `load` and `unload`
// run it: dlopen, establishInterface, start, stop, removal of what the module
// left registered, dlclose, and the console and boot-log lines.
//
// Interleaved runs the cycle against its floor, the system loader alone on the
// same file (dlopen, dlsym of establishInterface, dlclose), one of each every
// iteration: `cycle_over_dlopen` is the median of the iterations' ratios, so
// the drift of a shared machine between two runs does not enter it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "console/console_buffer.h"
#include "console/focus.h"
#include "modules/module_host.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The module writes its trace into the current directory: a scratch one, made
// on construction and removed with the trace on destruction.
struct ScratchDirectory {
    char path[32] = "/tmp/orven-bench-XXXXXX";
    bool made = mkdtemp(path) != nullptr && chdir(path) == 0;
    ~ScratchDirectory() {
        if (!made)
            return;
        std::remove((std::string(path) + "/recorder.trace").c_str());
        rmdir(path);
    }
};

void hostCycle() {
    loadModule(ORVEN_BENCH_MODULE);
    unloadModule();
    console_buffer.clear();
}

// The floor: what any host of a shared library does, and nothing else.
bool loaderCycle() {
    void* library = dlopen(ORVEN_BENCH_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    benchmark::DoNotOptimize(dlsym(library, "establishInterface"));
    return dlclose(library) == 0;
}

void loadUnloadCycle(benchmark::State& state) {
    ScratchDirectory scratch;
    if (!scratch.made) {
        state.SkipWithError("no scratch directory");
        return;
    }
    openConsole();
    for (auto _ : state)
        hostCycle();
}

void Interleaved(benchmark::State& state) {
    ScratchDirectory scratch;
    if (!scratch.made) {
        state.SkipWithError("no scratch directory");
        return;
    }
    openConsole();
    std::vector<double> cycles, floors, ratios;
    for (auto _ : state) {
        const auto floor_start = Clock::now();
        if (!loaderCycle()) {
            state.SkipWithError(dlerror());
            return;
        }
        const double floor = secondsSince(floor_start);
        const auto start = Clock::now();
        hostCycle();
        const double cycle = secondsSince(start);
        state.SetIterationTime(cycle);
        cycles.push_back(cycle);
        floors.push_back(floor);
        ratios.push_back(cycle / floor);
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["cycle_us"] = median(cycles) * 1e6;
    state.counters["dlopen_us"] = median(floors) * 1e6;
    state.counters["cycle_over_dlopen"] = median(ratios);
}

} // namespace

BENCHMARK(loadUnloadCycle)->Unit(benchmark::kMicrosecond);
// Odd, so that the median ratio is one iteration's.
BENCHMARK(Interleaved)->Iterations(201)->UseManualTime()->Unit(benchmark::kMicrosecond);
