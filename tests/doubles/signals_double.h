// The signal double: what was written for a signal handler, and quit signals
// that a test sends.
#pragma once

#include <string>

#include "platform/signals.h"

namespace doubles {

// The report given to installSignalHandlers, null before.
extern platform::FatalSignalReport fatal_signal_report;
// Set by a test to stand for a quit signal that came; takeQuitSignal clears it.
extern bool quit_signal;
// Everything written through writeSignalSafe, in order, whichever file.
extern std::string signal_safe_writes;

} // namespace doubles
