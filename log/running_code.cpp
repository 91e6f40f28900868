#include "log/running_code.h"

#include <atomic>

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
