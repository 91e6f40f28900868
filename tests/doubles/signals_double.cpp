/*
 * Replaces process signals with plain variables: the report is stored, not called, and quit
 * signals come from a flag the test sets. Writes gather in one string.
 */
#include "doubles/signals_double.h"

namespace doubles {
platform::FatalSignalReport fatal_signal_report = nullptr;
bool quit_signal = false;
std::string signal_safe_writes;
} // namespace doubles

void platform::installSignalHandlers(FatalSignalReport report, RepeatedQuitReport) {
    doubles::fatal_signal_report = report;
}

bool platform::quitSignalled() {
    return doubles::quit_signal;
}

bool platform::takeQuitSignal() {
    const bool came = doubles::quit_signal;
    doubles::quit_signal = false;
    return came;
}

platform::SignalSafeFile platform::openSignalSafeFile(const char*) {
    return SignalSafeFile{1};
}

void platform::writeSignalSafe(SignalSafeFile file, const char* text, size_t length) {
    // closeSignalSafeFile sets the descriptor to -1, after which writes are dropped.
    if (file.descriptor >= 0)
        doubles::signal_safe_writes.append(text, length);
}

void platform::closeSignalSafeFile(SignalSafeFile& file) {
    file.descriptor = -1;
}

void platform::setFaultRecovery(FaultRecovery) {}

bool platform::runRecoverably(void (*run)(void*), void* closure) {
    // Runs directly with no recovery point, so a crash inside is not caught.
    run(closure);
    return true;
}

void platform::abandonToRecoveryPoint() {}
