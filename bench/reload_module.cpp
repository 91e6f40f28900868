// The live loop's benchmark module (bench/reload_bench.py): its first frame
// after each start writes "<RELOAD_VERSION> <CLOCK_MONOTONIC nanoseconds>" to
// the file ORVEN_BENCH_RESULT names.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <orven/orven_module.h>

#ifndef RELOAD_VERSION
#define RELOAD_VERSION 1
#endif

namespace {

bool drawn = false;

void start() {
    drawn = false;
}

void frame() {
    if (drawn)
        return;
    drawn = true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* path = std::getenv("ORVEN_BENCH_RESULT");
    if (path == nullptr)
        return;
    // Written whole under another name, then renamed: the driver never reads
    // half a line.
    char temporary[4096];
    std::snprintf(temporary, sizeof temporary, "%s.new", path);
    if (FILE* out = std::fopen(temporary, "w")) {
        std::fprintf(out, "%d %lld\n", RELOAD_VERSION,
                     static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec);
        std::fclose(out);
        std::rename(temporary, path);
    }
}

} // namespace

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices*) {
    ModuleInterface module{};
    module.start = start;
    module.frame = frame;
    return module;
}
