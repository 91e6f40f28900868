// The boot log's last lines for a fatal signal: the time stamp made by arithmetic
// alone, the line that names the signal and the module code that ran, and what
// reaches the file through the signal-safe writes (the signal double).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "doubles/signals_double.h"
#include "log/boot_log.h"
#include "log/fatal_signal.h"
#include "log/running_code.h"

namespace {

std::string stampOf(int64_t seconds) {
    char out[20];
    formatLocalSeconds(seconds, out);
    return out;
}

std::string strftimeOf(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm fields{};
    gmtime_r(&time, &fields);
    char out[20];
    std::strftime(out, sizeof out, "%d-%m-%Y %H:%M:%S", &fields);
    return out;
}

TEST(TimeStamp, ArithmeticAgreesWithTheCalendar) {
    const int64_t cases[] = {
        0,            // 01-01-1970 00:00:00
        -1,           // 31-12-1969 23:59:59: the day before the epoch
        951782399,    // 28-02-2000 23:59:59
        951782400,    // 29-02-2000: a leap day of a year divisible by 400
        4107542399,   // 28-02-2100 23:59:59, and the next second is
        4107542400,   // 01-03-2100: 2100 has no 29 February
        1234567890,   // 13-02-2009 23:31:30
        2147483648,   // 19-01-2038 03:14:08: past 32-bit seconds
        1798761599,   // 31-12-2026 23:59:59
        253402300799, // 31-12-9999 23:59:59: the last four-digit year
    };
    for (int64_t seconds : cases)
        EXPECT_EQ(stampOf(seconds), strftimeOf(seconds)) << seconds;
}

// The stamp of the last lines is the one an ordinary line would get, in zones
// east and west of UTC and at a half-hour offset.
TEST(LastLines, StampedInLocalTimeAndClosed) {
    const char* const zones[] = {"UTC0", "XYZ-5:45", "ABC+9:30", "DEF+11"};
    const char* const previous = std::getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    for (const char* zone : zones) {
        setenv("TZ", zone, 1);
        tzset();
        doubles::signal_safe_writes.clear();
        BootLog log("last-lines.log");
        const std::string before = log.timeStamp();
        log.writeLastLines("Fatal signal SIGSEGV");
        const std::string after = log.timeStamp();

        const std::string& written = doubles::signal_safe_writes;
        const std::string stamp = written.substr(0, 19);
        EXPECT_EQ(written, stamp + " - Fatal signal SIGSEGV\n" + stamp + " - closing orven.log\n") << zone;
        EXPECT_TRUE(stamp == before || stamp == after) << zone << ": " << stamp << " vs " << before;
    }
    if (previous != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The program's thread may go on writing after a fault on another thread: its
// lines would land over the last lines, so they are dropped, the closing line
// of the destructor with them.
TEST(LastLines, NoOrdinaryLineFollows) {
    doubles::signal_safe_writes.clear();
    {
        BootLog log("last-lines.log");
        log << "before the fault" << logEnd;
        log.writeLastLines("Fatal signal SIGSEGV");
        log << "after the fault" << logEnd;
    }
    std::ifstream file("last-lines.log");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(" - before the fault\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("after the fault"), std::string::npos) << text;
    EXPECT_EQ(text.find("closing orven.log"), std::string::npos) << text;
    EXPECT_NE(doubles::signal_safe_writes.find(" - closing orven.log\n"), std::string::npos);
}

// A module's name is the user's text: its control bytes must not end the line
// or reach a terminal that shows the file.
TEST(LastLines, ControlBytesOfTheTextAreEscaped) {
    doubles::signal_safe_writes.clear();
    BootLog log("escaped-last-lines.log");
    const std::string name = "/a\n01-01-2000 00:00:00 - forged\r\x1b[2J\t\x7f" + std::string(300, 'x');
    log.writeLastLines(("Fatal signal SIGSEGV in module " + name).c_str());
    const std::string& written = doubles::signal_safe_writes;
    const std::string stamp = written.substr(0, 19);
    EXPECT_EQ(written,
              stamp +
                  " - Fatal signal SIGSEGV in module /a\\n01-01-2000 00:00:00 - forged\\r\\x1b[2J\\t\\x7f" +
                  std::string(300, 'x') + "\n" + stamp + " - closing orven.log\n");
    std::remove("escaped-last-lines.log");
}

TEST(LastLines, NothingWithoutAnOpenFile) {
    doubles::signal_safe_writes.clear();
    BootLog log("no-such-directory/orven.log");
    log.writeLastLines("Fatal signal SIGSEGV");
    EXPECT_EQ(doubles::signal_safe_writes, "");
}

TEST(FatalSignalLine, NamesTheSignalAndWhatRan) {
    struct Case {
        RunningCode running;
        const char* line;
    };
    const Case cases[] = {
        {{nullptr, nullptr}, "Fatal signal SIGBUS"},
        {{"/games/game.so", "tick"}, "Fatal signal SIGBUS in module /games/game.so, entry tick"},
        {{"/games/game.so", nullptr}, "Fatal signal SIGBUS in module /games/game.so"},
        {{nullptr, "tick"}, "Fatal signal SIGBUS"}, // host code has no module to name
        {{"game.so", module_being_loaded}, "Fatal signal SIGBUS in module game.so while it was being loaded"},
    };
    for (const Case& c : cases) {
        char line[256];
        fatalSignalLine("SIGBUS", c.running, line, sizeof line);
        EXPECT_STREQ(line, c.line);
    }
}

TEST(FatalSignalLine, CutToTheBuffer) {
    char line[20];
    fatalSignalLine("SIGSEGV", {"/a/rather/long/path/game.so", "keyboardHook"}, line, sizeof line);
    EXPECT_STREQ(line, "Fatal signal SIGSEG");
}

// Module code runs only on the program's thread: a fault on another thread does
// not blame the module that happens to run there.
TEST(FatalSignalLine, OnlyTheProgramThreadNamesTheModule) {
    boot_log.create(); // as ORVEN's main does before WinMain
    const RunningCode before = swapRunningCode({"/games/game.so", "frame"});
    doubles::signal_safe_writes.clear();
    logFatalSignal("SIGSEGV", true, 0);
    EXPECT_NE(
        doubles::signal_safe_writes.find(" - Fatal signal SIGSEGV in module /games/game.so, entry frame\n"),
        std::string::npos)
        << doubles::signal_safe_writes;
    doubles::signal_safe_writes.clear();
    logFatalSignal("SIGSEGV", false, 0);
    EXPECT_NE(doubles::signal_safe_writes.find(" - Fatal signal SIGSEGV\n"), std::string::npos)
        << doubles::signal_safe_writes;
    swapRunningCode(before);
}

// A repeated quit signal ends the program at once only while module code runs:
// host code returns to the next look at the queue, which takes the request.
TEST(RepeatedQuit, EndsOnlyInModuleCode) {
    boot_log.create();
    doubles::signal_safe_writes.clear();
    EXPECT_FALSE(logRepeatedQuit("SIGTERM"));
    EXPECT_EQ(doubles::signal_safe_writes, "");
    const RunningCode before = swapRunningCode({"/games/game.so", "tick"});
    EXPECT_TRUE(logRepeatedQuit("SIGTERM"));
    EXPECT_NE(doubles::signal_safe_writes.find(
                  " - Quit signal SIGTERM again in module /games/game.so, entry tick: ending at once\n"),
              std::string::npos)
        << doubles::signal_safe_writes;
    EXPECT_NE(doubles::signal_safe_writes.find(" - closing orven.log\n"), std::string::npos);
    swapRunningCode(before);
}

// The released modules' addresses: each lookup finds the module that occupied
// the address, a module loaded over a released one's addresses takes them, and
// only the last few releases are kept.
TEST(ReleasedModules, AnAddressNamesTheModuleReleasedThere) {
    forgetReleasedModules(0, UINTPTR_MAX);
    recordReleasedModule("/games/a.so", 0x1000, 0x2000);
    recordReleasedModule("/games/b.so", 0x3000, 0x4000);
    EXPECT_STREQ(releasedModuleAt(0x1000), "/games/a.so");
    EXPECT_STREQ(releasedModuleAt(0x1fff), "/games/a.so");
    EXPECT_STREQ(releasedModuleAt(0x3800), "/games/b.so");
    EXPECT_EQ(releasedModuleAt(0x2000), nullptr);
    EXPECT_EQ(releasedModuleAt(0x0fff), nullptr);
    forgetReleasedModules(0x1800, 0x1900); // a new module where a.so was
    EXPECT_EQ(releasedModuleAt(0x1000), nullptr);
    EXPECT_STREQ(releasedModuleAt(0x3000), "/games/b.so");
    recordReleasedModule("/games/c.so", 0x3800, 0x5000); // over b.so's
    EXPECT_STREQ(releasedModuleAt(0x3000), nullptr);
    EXPECT_STREQ(releasedModuleAt(0x3800), "/games/c.so");
    for (uintptr_t i = 1; i <= 8; ++i)
        recordReleasedModule("/games/later.so", 0x10000 * i, 0x10000 * i + 0x1000);
    EXPECT_EQ(releasedModuleAt(0x3800), nullptr) << "the oldest release made way";
    EXPECT_STREQ(releasedModuleAt(0x10000), "/games/later.so");
    forgetReleasedModules(0, UINTPTR_MAX);
}

TEST(ReleasedModules, TheirCodeIsNamedInTheLastLine) {
    boot_log.create();
    forgetReleasedModules(0, UINTPTR_MAX);
    recordReleasedModule("/games/a.so", 0x1000, 0x2000);
    const RunningCode before = swapRunningCode({"/games/b.so", "tick"});
    doubles::signal_safe_writes.clear();
    logFatalSignal("SIGSEGV", false, 0x1800);
    EXPECT_NE(
        doubles::signal_safe_writes.find(" - Fatal signal SIGSEGV in code of unloaded module /games/a.so\n"),
        std::string::npos)
        << doubles::signal_safe_writes;
    doubles::signal_safe_writes.clear();
    logFatalSignal("SIGSEGV", true, 0x2000);
    EXPECT_NE(doubles::signal_safe_writes.find(" - Fatal signal SIGSEGV in module /games/b.so, entry tick\n"),
              std::string::npos)
        << doubles::signal_safe_writes;
    swapRunningCode(before);
    forgetReleasedModules(0, UINTPTR_MAX);
}

} // namespace
