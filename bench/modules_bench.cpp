// One load/unload cycle of the recording module, the way `load` and `unload`
// run it: dlopen, establishInterface, start, stop, removal of what the module
// left registered, dlclose, and the console and boot-log lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "console/console_buffer.h"
#include "console/focus.h"
#include "modules/module_host.h"

namespace {

void loadUnloadCycle(benchmark::State& state) {
    // The module writes its trace into the current directory.
    char directory[] = "/tmp/orven-bench-XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0) {
        state.SkipWithError("no scratch directory");
        return;
    }
    openConsole();
    for (auto _ : state) {
        loadModule(ORVEN_BENCH_MODULE);
        unloadModule();
        console_buffer.clear();
    }
    std::remove((std::string(directory) + "/recorder.trace").c_str());
    rmdir(directory);
}

} // namespace

BENCHMARK(loadUnloadCycle)->Unit(benchmark::kMicrosecond);
