#include "log/running_code.h"

#include <atomic>
#include <cstring>
#include <iterator>

namespace {
// Plain lock-free atomics: a signal handler may read them mid-update and sees
// either the old or the new pointer, never a torn one.
std::atomic<const char*> running_module{nullptr};
std::atomic<const char*> running_entry{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);
} // namespace

const char module_being_loaded[] = "being loaded";

RunningCode swapRunningCode(RunningCode now) {
    RunningCode before;
    before.module = running_module.exchange(now.module);
    before.entry = running_entry.exchange(now.entry);
    return before;
}

RunningCode runningCode() {
    return RunningCode{running_module.load(), running_entry.load()};
}

namespace {

// A slot is written only while it is not `valid`, by the program's thread; a
// signal handler reads the slots that are.
struct ReleasedModule {
    std::atomic<bool> valid{false};
    uintptr_t begin = 0;
    uintptr_t end = 0;
    char module[1024] = {};
};
ReleasedModule released_modules[8];
size_t next_released = 0;

} // namespace

void recordReleasedModule(const char* module, uintptr_t begin, uintptr_t end) {
    if (begin >= end)
        return;
    forgetReleasedModules(begin, end);
    ReleasedModule& slot = released_modules[next_released];
    next_released = (next_released + 1) % std::size(released_modules);
    slot.valid.store(false);
    slot.begin = begin;
    slot.end = end;
    std::strncpy(slot.module, module, sizeof slot.module - 1);
    slot.valid.store(true);
}

void forgetReleasedModules(uintptr_t begin, uintptr_t end) {
    for (ReleasedModule& slot : released_modules)
        if (slot.valid.load() && slot.begin < end && begin < slot.end)
            slot.valid.store(false);
}

const char* releasedModuleAt(uintptr_t address) {
    for (const ReleasedModule& slot : released_modules)
        if (slot.valid.load() && address >= slot.begin && address < slot.end)
            return slot.module;
    return nullptr;
}
