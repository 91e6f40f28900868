// The boot log's last words when a fatal signal ends the program.
//
// `logFatalSignal` is the report that start-up gives the signal handlers
// (platform/signals.h). It writes one line naming the signal and, when module
// code ran on the program's thread (log/running_code.h), the module and entry,
// then the closing line: for example
//     Fatal signal SIGSEGV in module /home/me/game.so, entry tick
//     closing orven.log
// or, for a module whose static constructor failed inside the loader,
//     Fatal signal SIGABRT in module game.so while it was being loaded
// after which the signal's own action ends the process. Async-signal-safe: it
// builds the line in a fixed buffer and writes through BootLog::writeLastLines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/running_code.h"

// `code_address` is where the faulting code ran: when it lies where a released
// module was (log/running_code.h), the line says so instead, whichever thread
// ran it:
//     Fatal signal SIGSEGV in code of unloaded module /home/me/game.so
void logFatalSignal(const char* signal_name, bool program_thread, uintptr_t code_address);

// The repeated-quit report that start-up gives the signal handlers: a quit
// signal that follows another while module code runs means that code does not
// return (an endless loop in a tick), so nothing would ever act on the first.
// Then it writes the line and the closing line, for example
//     Quit signal SIGTERM again in module /home/me/game.so, entry tick: ending at once
//     closing orven.log
// and answers true; while host code runs, false. Async-signal-safe.
bool logRepeatedQuit(const char* signal_name);

// The line itself, without time stamp or line end, cut to fit `out` (always
// zero-terminated). `running` is what ran when the signal came; a module of null
// means host code, which the line does not name.
void fatalSignalLine(const char* signal_name, RunningCode running, char* out, size_t size);
// The line for code of the unloaded module `module` that ran.
void unloadedCodeLine(const char* signal_name, const char* module, char* out, size_t size);
