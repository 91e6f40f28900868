// The real signal handlers (platform/posix): each case runs in a child process
// of its own, so the handlers it installs and the signals it takes leave the
// test program alone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/quit_wait.h"
#include "platform/signals.h"

namespace {

// Runs `body` in a child process; returns its wait status.
int inChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

int exitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(QuitSignals, EachIsTakenOnce) {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        const int status = inChild([number] {
            platform::installSignalHandlers(nullptr);
            if (platform::quitSignalled())
                return 1;
            raise(number);
            if (!platform::quitSignalled() || !platform::quitSignalled()) // a look leaves it
                return 2;
            if (!platform::takeQuitSignal() || platform::takeQuitSignal())
                return 3;
            return 0;
        });
        EXPECT_EQ(exitCode(status), 0) << strsignal(number);
    }
}

int repeats_reported = 0;

// Repeated-quit reports: one that ends the process for the signal it names
// (the repeat), one that never does.
bool endsForSigint(const char* name) {
    ++repeats_reported;
    return std::strcmp(name, "SIGINT") == 0;
}
bool neverEnds(const char*) {
    ++repeats_reported;
    return false;
}

// A quit signal after another, taken or not, asks the report; the process ends
// by that signal when it answers so, and goes on with the request otherwise.
TEST(QuitSignals, ARepeatEndsTheProcessWhenTheReportSaysSo) {
    for (const platform::RepeatedQuitReport report : {endsForSigint, neverEnds}) {
        const bool ends = report == endsForSigint;
        SCOPED_TRACE(ends ? "a report that ends it" : "a report that never does");
        const int status = inChild([report] {
            platform::installSignalHandlers(nullptr, report);
            raise(SIGTERM);
            if (repeats_reported != 0 || !platform::takeQuitSignal())
                return 1;
            raise(SIGINT);
            if (repeats_reported != 1 || !platform::takeQuitSignal())
                return 2;
            return 0;
        });
        if (ends) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGINT);
        } else {
            EXPECT_EQ(exitCode(status), 0);
        }
    }
}

TEST(QuitSignals, OneIgnoredFromTheStartStaysIgnored) {
    const int status = inChild([] {
        signal(SIGHUP, SIG_IGN);
        platform::installSignalHandlers(nullptr);
        raise(SIGHUP);
        return platform::quitSignalled() ? 1 : 0;
    });
    EXPECT_EQ(exitCode(status), 0);
}

// The wait of a message box ends for the answer, and at once for a quit signal
// that came, however late before the wait (the self-pipe keeps it); a request
// already taken does not end the next wait.
TEST(QuitSignals, EndTheWaitOutsideTheQueue) {
    const int status = inChild([] {
        platform::installSignalHandlers(nullptr);
        int answer[2];
        if (pipe(answer) != 0)
            return 1;
        const char byte = 1;
        char taken;
        if (write(answer[1], &byte, 1) != 1 || !posix::waitReadableUnlessQuit(answer[0]))
            return 2;
        if (read(answer[0], &taken, 1) != 1)
            return 3;
        raise(SIGTERM);
        if (posix::waitReadableUnlessQuit(answer[0]))
            return 4;
        if (!platform::takeQuitSignal())
            return 5;
        if (write(answer[1], &byte, 1) != 1 || !posix::waitReadableUnlessQuit(answer[0]))
            return 6;
        return 0;
    });
    EXPECT_EQ(exitCode(status), 0);
}

int report_pipe = -1;

void reportToPipe(const char* signal_name, bool program_thread, uintptr_t) {
    [[maybe_unused]] const ssize_t a = write(report_pipe, signal_name, strlen(signal_name));
    [[maybe_unused]] const ssize_t b =
        write(report_pipe, program_thread ? " main" : " other", program_thread ? 5 : 6);
}

// A fatal signal is reported and then ends the process by itself, whether it
// was raised by the process itself or sent by another with kill() (si_code 0,
// a signal no fault stands behind, so nothing raises it again on return).
// SIGILL, since the sanitizers leave it to its default action (they take the
// others).
TEST(FatalSignals, ReportedThenTheDefaultAction) {
    const std::pair<const char*, int (*)()> senders[] = {
        {"raise", [] { return raise(SIGILL); }},
        {"kill", [] { return kill(getpid(), SIGILL); }},
    };
    for (const auto& [sender, send] : senders) {
        SCOPED_TRACE(sender);
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        const int status = inChild([&pipe_ends, send = send] {
            close(pipe_ends[0]);
            report_pipe = pipe_ends[1];
            platform::installSignalHandlers(reportToPipe);
            send();
            return 0; // not reached
        });
        close(pipe_ends[1]);
        std::string got;
        char bytes[64];
        for (ssize_t n; (n = read(pipe_ends[0], bytes, sizeof bytes)) > 0;)
            got.append(bytes, static_cast<size_t>(n));
        close(pipe_ends[0]);
        EXPECT_EQ(got, "SIGILL main");
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGILL);
    }
}

} // namespace
