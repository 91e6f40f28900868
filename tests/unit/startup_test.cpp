// Start-up as WinMain runs it, against the platform doubles: the disclaimer,
// the banner, configuration, the command-line rule and the history it leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/display_settings.h"
#include "app/startup.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "doubles/platform_doubles.h"
#include "modules/module_host.h"
#include "platform/message_box.h"

namespace {

using Lines = std::vector<std::string>;

// Each test gets reset platform doubles and an empty temporary directory as its current one, so
// WinMain finds just the scripts that the test wrote.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        doubles::reset();
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char templ[] = "/tmp/orven-startup-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    // The temporary stream closes at the end of the statement, so the file is complete before
    // WinMain opens it. Binary mode keeps the line ends as given.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    // The console lines after the banner and the missing configuration's line,
    // up to Cleanup's unload, which finds no module.
    Lines afterConfiguration() const {
        EXPECT_EQ(console_buffer.at(4), "Cannot find config.orven");
        EXPECT_EQ(console_buffer.back(), "There is currently no library loaded");
        return Lines(console_buffer.begin() + 5, console_buffer.end() - 1);
    }
    std::string dir;
};

TEST_F(Startup, RefusedDisclaimerEndsWithCodeOneAndNothingElse) {
    doubles::message_box_answers = {IDCANCEL};
    // The file is there so that reading it would show: the width would become 800 instead of
    // staying 640.
    write("config.orven", "screen_dimensions 800 600\n");
    EXPECT_EQ(WinMain(nullptr, ""), 1);
    EXPECT_EQ(doubles::message_boxes_shown, (Lines{"ORVEN Disclaimer", "ORVEN"}));
    EXPECT_TRUE(console_buffer.empty());
    EXPECT_TRUE(command_registry.empty());
    EXPECT_EQ(display_settings.width, 640);
}

TEST_F(Startup, BoxThatCannotBeShownIsNoRefusal) {
    // A message box returns 0 when it fails to appear, unlike IDCANCEL, and start-up then goes on
    // to its normal end.
    doubles::message_box_answers = {0};
    EXPECT_EQ(WinMain(nullptr, ""), 0);
    EXPECT_EQ(doubles::message_boxes_shown, Lines{"ORVEN Disclaimer"});
}

TEST_F(Startup, BannerConfigurationAndHistory) {
    write("config.orven", "screen_dimensions 800 600\nscreen_full false\nbogus line\n");
    // By the time this runs, screen_full is no longer a command: its line is only echoed and
    // fullscreen stays off. The set command still works.
    write("autoexec.orven", "screen_full true\nset resdirectory x\n");
    EXPECT_EQ(WinMain(nullptr, ""), 0);
    const std::string start = dir + "/";
    // One line of the console a row.
    // clang-format off
    EXPECT_EQ(console_buffer, (Lines{
                                  "ORVEN v0.0028",
                                  "For detailed information on the boot process,",
                                  "please refer to orven.log",
                                  "",
                                  "Executing config.orven",
                                  "Screen width set to 800x600",
                                  "Fullscreen disabled",
                                  "bogus line",
                                  "Command line: ",
                                  "Executing autoexec.orven",
                                  "screen_full true", // the command exists only for config.orven
                                  "resdirectory has been set to x",
                                  "There is currently no library loaded", // Cleanup's unload
                              }));
    // clang-format on
    EXPECT_EQ(display_settings.width, 800);
    EXPECT_EQ(display_settings.height, 600);
    EXPECT_FALSE(display_settings.fullscreen);
    EXPECT_EQ(start_directory, start);
    // Both commands are taken out of the registry once the configuration has run.
    EXPECT_EQ(command_registry.count("screen_full"), 0u);
    EXPECT_EQ(command_registry.count("screen_dimensions"), 0u);
    // The configuration's lines were cleared from the history; autoexec's remain.
    EXPECT_EQ(command_history, (Lines{"exec autoexec.orven", "screen_full true", "set resdirectory x"}));
    EXPECT_TRUE(console_visible);
}

// One run of WinMain: the command line it receives and what afterConfiguration must return for it.
struct CommandLineCase {
    const char* command_line;
    Lines after_banner;
};

TEST_F(Startup, CommandLineRule) {
    // Empty, so that running it adds just its "Executing" line. The cases expect that line for the
    // empty command line alone.
    write("autoexec.orven", "");
    write("a.txt", "a ran\n");
    write("my", "my ran\n");
    // A lone exec or load is reported as lacking its argument. The capitalised Load and the
    // unknown run are echoed and nothing more, and exec takes one name and ignores the second.
    const CommandLineCase cases[] = {
        {"exec", {"Command line: exec", "exec: command line missing argument"}},
        {"load", {"Command line: load", "load: command line missing argument"}},
        {"Load game.so", {"Command line: Load game.so"}},
        {"run x", {"Command line: run x"}},
        {"exec a.txt b.txt", {"Command line: exec a.txt b.txt", "Executing a.txt", "a ran"}},
        // The quotes go on the way: exec receives only the name's first word.
        {"exec \"my script\"", {"Command line: exec \"my script\"", "Executing my", "my ran"}},
        {"", {"Command line: ", "Executing autoexec.orven"}},
    };
    for (const CommandLineCase& c : cases) {
        // WinMain runs several times in one process. Without clearing, the fixed positions in
        // afterConfiguration would point at the first run's lines, and commands and history would
        // carry over.
        console_buffer.clear();
        command_history.clear();
        command_registry.clear();
        EXPECT_EQ(WinMain(nullptr, c.command_line), 0);
        EXPECT_EQ(afterConfiguration(), c.after_banner) << "command line: " << c.command_line;
    }
}

} // namespace
