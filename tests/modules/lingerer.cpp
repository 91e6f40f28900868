// A module that leaves a thread of its own running when it is unloaded: the
// thread's next step runs code that was released with the module. The thread
// writes "lingerer.flag" in the current directory once it runs.
#include <cstdio>

#include <pthread.h>
#include <unistd.h>

#include <orven/orven_module.h>

namespace {

void* linger(void*) {
    if (FILE* flag = std::fopen("lingerer.flag", "w"))
        std::fclose(flag);
    for (;;)
        usleep(1000);
}

void start() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, linger, nullptr) == 0)
        pthread_detach(thread);
}

} // namespace

ModuleInterface establishInterface(HostServices*) {
    ModuleInterface module{};
    module.start = start;
    return module;
}
