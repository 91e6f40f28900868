#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <ctime>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/posix/quit_wait.h"

namespace {

struct QuitSignal {
    int number;
    const char* name;
};
constexpr QuitSignal quit_signals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

struct FatalSignal {
    int number;
    const char* name;
};
constexpr FatalSignal fatal_signals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"}};
struct sigaction previous_fatal_actions[std::size(fatal_signals)];

std::atomic<int> quit_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Whether any quit signal came, taken or not: the next one is a repeat.
std::atomic<bool> quit_came{false};
platform::RepeatedQuitReport repeated_quit_report = nullptr;
// The self-pipe: one byte a quit signal, so that a wait outside the message
// queue (poll) wakes however the signal falls relative to its check.
int wake_pipe[2] = {-1, -1};

platform::FatalSignalReport fatal_report = nullptr;
platform::FaultRecovery fault_recovery = nullptr;
// The innermost runRecoverably's return point, null while none runs.
sigjmp_buf* recovery_point = nullptr;
// The report runs once: a sanitizer's report taking the signal after it ends
// in abort, which must not write the last lines again.
std::atomic<bool> fatal_reported{false};
pid_t program_thread = 0;

const char* quitSignalName(int number) {
    for (const QuitSignal& quit : quit_signals)
        if (quit.number == number)
            return quit.name;
    return "a quit signal";
}

extern "C" void onQuitSignal(int number) {
    const int saved_errno = errno;
    if (quit_came.exchange(true) && repeated_quit_report != nullptr &&
        repeated_quit_report(quitSignalName(number))) {
        // Blocked while this handler runs, the signal comes again as it returns.
        signal(number, SIG_DFL);
        raise(number);
        errno = saved_errno;
        return;
    }
    quit_requested.store(1);
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1); // a full pipe wakes anyway
    }
    errno = saved_errno;
}

// The faulting instruction: the program counter the signal interrupted, or,
// where that is not known, the faulting address (the same for a jump into
// memory that is no code).
uintptr_t codeAddress(const siginfo_t* info, const void* context) {
#if defined(__x86_64__)
    if (context != nullptr)
        return static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    return reinterpret_cast<uintptr_t>(info->si_addr);
}

extern "C" void onFatalSignal(int number, siginfo_t* info, void* context) {
    size_t index = 0;
    while (fatal_signals[index].number != number)
        ++index;
    // A fault the recovery takes leaves here for good; SIGABRT is never one
    // (the program's own abort, or the library's).
    if (fault_recovery != nullptr && number != SIGABRT && info->si_code > 0 && gettid() == program_thread)
        fault_recovery(fatal_signals[index].name, codeAddress(info, context));
    if (fatal_report != nullptr && !fatal_reported.exchange(true))
        fatal_report(fatal_signals[index].name, gettid() == program_thread, codeAddress(info, context));
    // What was there before takes the signal: the default action (core dump) or
    // a sanitizer's report. A fault the kernel raised comes again as soon as this
    // handler returns to the faulting instruction, with its own details; a signal
    // another process sent is sent again.
    sigaction(number, &previous_fatal_actions[index], nullptr);
    if (info->si_code <= 0)
        raise(number);
}

// The fatal-signal handler's own stack on the program's thread: a stack that
// overflowed has no room left for the handler. One that is there already (a
// sanitizer's) is kept.
void useAlternateStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return;
    const size_t size = 65536 + SIGSTKSZ;
    void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return;
    stack_t own{};
    own.ss_sp = stack;
    own.ss_size = size;
    if (sigaltstack(&own, nullptr) != 0)
        munmap(stack, size);
}

void drainWakePipe() {
    char bytes[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

} // namespace

void platform::installSignalHandlers(FatalSignalReport report, RepeatedQuitReport repeated_quit) {
    fatal_report = report;
    repeated_quit_report = repeated_quit;
    program_thread = gettid();
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;

    struct sigaction quit {};
    quit.sa_handler = onQuitSignal;
    quit.sa_flags = SA_RESTART;
    sigemptyset(&quit.sa_mask);
    for (const QuitSignal& each : quit_signals) {
        const int number = each.number;
        // A signal ignored from the start stays ignored (nohup's SIGHUP).
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaction(number, &quit, nullptr);
    }

    useAlternateStack();
    struct sigaction fatal {};
    fatal.sa_sigaction = onFatalSignal;
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fatal.sa_mask);
    for (size_t i = 0; i < std::size(fatal_signals); ++i)
        sigaction(fatal_signals[i].number, &fatal, &previous_fatal_actions[i]);
}

void platform::setFaultRecovery(FaultRecovery recovery) {
    fault_recovery = recovery;
}

bool platform::runRecoverably(void (*run)(void*), void* closure) {
    sigjmp_buf point;
    sigjmp_buf* const outer = recovery_point;
    // The signal mask is saved with the point and put back by the jump, so the
    // fault's signal, blocked in its handler, is unblocked again.
    if (sigsetjmp(point, 1) != 0) {
        recovery_point = outer;
        return false;
    }
    recovery_point = &point;
    run(closure);
    recovery_point = outer;
    return true;
}

void platform::abandonToRecoveryPoint() {
    if (recovery_point != nullptr)
        siglongjmp(*recovery_point, 1);
}

bool platform::quitSignalled() {
    return quit_requested.load() != 0;
}

bool platform::takeQuitSignal() {
    if (quit_requested.exchange(0) == 0)
        return false;
    drainWakePipe();
    return true;
}

bool posix::waitReadableUnlessQuit(int descriptor) {
    for (;;) {
        if (platform::quitSignalled())
            return false;
        pollfd watched[2] = {{descriptor, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        const int ready = poll(watched, wake_pipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR)
            return true; // nothing to wait with: the caller reads at once
        if (ready > 0 && watched[0].revents != 0)
            return true;
        if (ready > 0 && !platform::quitSignalled())
            drainWakePipe(); // a byte of a request already taken
    }
}

void posix::sleepUnlessQuit(int64_t deadline) {
    constexpr int64_t second = 1000000000;
    // The frame cap's wake on time: the system may otherwise let the sleep run
    // on by its default slack of 50 microseconds.
    [[maybe_unused]] static const int slack = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    for (;;) {
        if (platform::quitSignalled())
            return;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t left = deadline - (static_cast<int64_t>(now.tv_sec) * second + now.tv_nsec);
        if (left <= 0)
            return;
        const timespec wait{static_cast<time_t>(left / second), static_cast<long>(left % second)};
        if (wake_pipe[0] < 0) {
            nanosleep(&wait, nullptr); // a signal still cuts it short
            return;
        }
        pollfd watched{wake_pipe[0], POLLIN, 0};
        if (ppoll(&watched, 1, &wait, nullptr) > 0 && !platform::quitSignalled())
            drainWakePipe(); // a byte of a request already taken
    }
}

void posix::restoreDefaultSignals() {
    for (const QuitSignal& quit : quit_signals)
        signal(quit.number, SIG_DFL);
    for (size_t i = 0; i < std::size(fatal_signals); ++i)
        sigaction(fatal_signals[i].number, &previous_fatal_actions[i], nullptr);
}

platform::SignalSafeFile platform::openSignalSafeFile(const char* path) {
    return SignalSafeFile{open(path, O_WRONLY | O_APPEND | O_CLOEXEC)};
}

void platform::writeSignalSafe(SignalSafeFile file, const char* text, size_t length) {
    while (file.descriptor >= 0 && length > 0) {
        const ssize_t written = write(file.descriptor, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void platform::closeSignalSafeFile(SignalSafeFile& file) {
    if (file.descriptor >= 0)
        close(file.descriptor);
    file.descriptor = -1;
}
