// The signals the system sends ORVEN, and writing a file from a signal handler.
//
// Interrupt, termination, hang-up and quit (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
// ask ORVEN to end as the `quit` command does; one that the process was started
// with ignored (nohup's SIGHUP) stays ignored. Their handler only records the
// request; the next look at the message queue (platform/window_system.h) turns it into
// the quit message, so shutdown runs in full. A modal message box
// (platform/message_box.h) is taken down by it and answers as Cancel does. A
// quit signal that comes after another (taken or not) asks the repeated-quit
// report given at installation whether the first can still be acted on; when
// it cannot (the program's thread is stuck in code that does not return), the
// process ends at once by the signal's default action.
//
// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, and SIGABRT: abort, or an
// exception that nothing caught) cannot be survived. Its handler calls the
// report given at installation (once, whatever signals follow), then gives the signal to the
// handler that was there before (the sanitizers' own report in a sanitizer
// build) or, when there was none, to the signal's default action, so the process
// still ends by that signal and a core dump still comes. On the program's
// thread the handler runs on a stack of its own, so a stack overflow is
// reported too.
//
// A report runs inside a signal handler: it may only make async-signal-safe
// calls, such as the writes below to a file it opened in advance.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// `signal_name` is the signal's short name ("SIGSEGV"); `program_thread` is false
// when the fault came on a thread other than the one that installed the
// handlers (a library's worker), where no module code runs; `code_address` is
// the address of the instruction that faulted (for a signal sent from outside,
// where the thread happened to be).
using FatalSignalReport = void (*)(const char* signal_name, bool program_thread, uintptr_t code_address);

// Called in the handler of a quit signal that comes after an earlier one, with
// the signal's short name ("SIGTERM"): true when the process must end at once,
// having said why; false leaves the request to be taken as usual.
// Async-signal-safe, like a fatal signal's report.
using RepeatedQuitReport = bool (*)(const char* signal_name);

// Offered a fault of the program's thread that the system raised (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL; never SIGABRT, nor a signal another process sent)
// before it is reported: it may leave the handler for good through
// `abandonToRecoveryPoint`. When it returns, the fault is fatal as ever.
// Async-signal-safe, like a fatal signal's report.
using FaultRecovery = void (*)(const char* signal_name, uintptr_t code_address);
// Sets the recovery, or none with null. The live loop's, which takes a fault
// in a reloaded module's own code back to the module boundary.
void setFaultRecovery(FaultRecovery recovery);

// Runs `run(closure)`; a fault that the recovery abandons while it runs comes
// back here, where this returns false (the frames between, the faulting
// code's, are left as they were: no destructor of theirs runs). True when
// `run` returned. Calls nest: a fault goes back to the innermost. `run` lets
// no exception out.
bool runRecoverably(void (*run)(void* closure), void* closure);
// From the recovery only: leaves the signal handler for the innermost
// runRecoverably running; returns when none runs.
void abandonToRecoveryPoint();

// Installs the handlers on the calling thread, the program's one thread, once,
// before anything else that could take a signal (the disclaimer box) runs.
// Without a repeated-quit report every quit signal only asks to end.
void installSignalHandlers(FatalSignalReport report, RepeatedQuitReport repeated_quit = nullptr);

// Whether a quit signal has come and not yet been taken. The request stays.
bool quitSignalled();
// Takes the request: true once per quit signal that came since the last take.
bool takeQuitSignal();

// A file that a signal handler may append to: opened in advance, written with
// one system call, never buffered.
struct SignalSafeFile {
    int descriptor = -1;
};

// Opens an existing file for appending; an invalid file (descriptor -1) when it
// cannot be opened.
SignalSafeFile openSignalSafeFile(const char* path);
// Appends the bytes; nothing for an invalid file. Async-signal-safe.
void writeSignalSafe(SignalSafeFile file, const char* text, size_t length);
void closeSignalSafeFile(SignalSafeFile& file);

} // namespace platform
