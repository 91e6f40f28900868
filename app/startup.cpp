#include "app/startup.h"

#include "app/builtin_commands.h"
#include "app/deterministic_run.h"
#include "app/display_settings.h"
#include "app/mainloop.h"
#include "app/options.h"
#include "app/run_failure.h"
#include "app/window.h"
#include "audio/media.h"
#include "audio/music.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "console/overlay.h"
#include "console/tool_lines.h"
#include "graphics/direct3d.h"
#include "graphics/picture_compare.h"
#include "graphics/screenshot.h"
#include "input/keyboard_mouse.h"
#include "log/boot_log.h"
#include "log/tell_user.h"
#include "modules/module_host.h"
#include "modules/module_watch.h"
#include "platform/directory.h"
#include "platform/font.h"
#include "platform/media_player.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "text/console_font.h"

ProcessHandles process_handles;

namespace {

const char* const disclaimer_text =
    "ORVEN is currently in a prototype stage. By running ORVEN, you are doing\n"
    "so at your own risk. If it in any way affects your computer in a manner that\n"
    "you do not intend it to, Olden and Quillfen\n"
    "cannot be held liable for any damage caused. Pressing OK\n"
    "indicates that you have accepted these terms.";

// Only Cancel, or closing the box, refuses; a quit signal takes the box down as
// closing it does, so the program ends before anything ran. A box that could
// not be shown at all (no display) is no refusal: the program then runs without
// asking.
bool disclaimerAccepted() {
    const int answer = platform::messageBox(process_handles.main_window, disclaimer_text, "ORVEN Disclaimer",
                                            MB_OKCANCEL | MB_ICONINFORMATION | MB_TOPMOST);
    if (answer != IDCANCEL)
        return true;
    platform::messageBox(process_handles.main_window, "OK then, your loss", "ORVEN",
                         MB_ICONERROR | MB_TOPMOST);
    return false;
}

void actOnCommandLine(const std::string& command_line) {
    ArgList words;
    tokenizeLine(command_line, words);

    boot_log << "Command line parameters: " << command_line << logEnd;
    consolePrint("Command line: " + command_line);

    if (words.empty()) {
        consoleExecute("exec autoexec.orven");
    } else if (words[0] == "load") {
        if (words.size() < 2) {
            consolePrint("load: command line missing argument");
            noteRunFailure(RunFailure::load_failed, "the command line's load names no module");
        } else if (!loadModule(words[1].c_str())) {
            noteRunFailure(RunFailure::load_failed, "the command line's load of " + words[1] + " failed");
        }
    } else if (words[0] == "exec") {
        if (words.size() >= 2)
            consoleExecute(words[0] + " " + words[1]);
        else
            consolePrint("exec: command line missing argument");
    }
}

// --screenshot: the last frame the main loop presented, while the device still
// exists.
void saveLastFrame() {
    const std::string path = screenshotPath(run_options.screenshot);
    const std::string failure = presented_frames == 0 ? "no frame was presented" : saveScreenshot(path);
    if (failure.empty())
        return;
    tellUser("no screenshot " + path + ": " + failure);
    noteRunFailure(RunFailure::screenshot_failed, "the screenshot " + path + " was not written");
}

// Where the differences of `screenshot` are written: beside it, with
// ".diff.bmp" in place of a ".bmp" ending.
std::string differencePath(const std::string& screenshot) {
    const std::string ending = ".bmp";
    const bool bmp = screenshot.size() > ending.size() &&
                     screenshot.compare(screenshot.size() - ending.size(), ending.size(), ending) == 0;
    return (bmp ? screenshot.substr(0, screenshot.size() - ending.size()) : screenshot) + ".diff.bmp";
}

// --compare: the screenshot just written against the approved picture.
void compareLastFrame() {
    const std::string shot = screenshotPath(run_options.screenshot);
    const std::string approved = screenshotPath(run_options.compare);
    Picture actual, expected;
    std::string error;
    if (!readPicture(shot, actual, error) || !readPicture(approved, expected, error)) {
        tellUser("compare: " + error);
        noteRunFailure(RunFailure::compare_mismatch, "the last frame could not be compared: " + error);
        return;
    }
    const PictureDifference difference = comparePictures(actual, expected, run_options.tolerance);
    std::string why;
    if (!difference.same_size) {
        why = "the last frame is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
              ", " + approved + " is " + std::to_string(expected.width) + "x" +
              std::to_string(expected.height);
    } else if (difference.pixels > 0) {
        const std::string written = differencePath(shot);
        std::string failure;
        const bool saved = writePicture(written, difference.picture, failure);
        why = std::to_string(difference.pixels) +
              (difference.pixels == 1 ? " pixel differs" : " pixels differ") + " from " + approved +
              ", by up to " + std::to_string(difference.largest) + " (tolerance " +
              std::to_string(run_options.tolerance) + "); " +
              (saved ? "the differences are in " + written : failure);
    }
    if (why.empty())
        return;
    tellUser("compare: " + why);
    noteRunFailure(RunFailure::compare_mismatch, "the last frame differs from " + approved);
}

} // namespace

void initDirectories() {
    resource_directory = platform::currentDirectory() + platform::path_separator;
    start_directory = resource_directory;
}

void runConfiguration() {
    registerCommand("screen_dimensions", screenDimensionsCommand);
    registerCommand("screen_full", screenFullCommand);
    consoleExecute("exec config.orven");
    unregisterCommand("screen_full");
    unregisterCommand("screen_dimensions");
    // The script's lines are not offered as history.
    consoleExecute("clrbuff");
}

void Setup_DirectX() {
    boot_log << "Setup_DirectX()" << logEnd;
    createDirect3D();
    createFont(rendering.device);
    createDirectInput();
    createDirectMusic();
    createMediaGraph();
}

void Cleanup() {
    boot_log << "Cleanup()" << logEnd;
    // The module's stop entry runs while every device still exists; a load it
    // asks for is refused, since nothing would stop that module.
    module_host.loading_ended = true;
    unloadModule();
    releaseMediaGraph();
    destroyDirectMusic();
    destroyDirectInput();
    destoryFont();
    destroyDirect3D();
}

int WinMain(void* instance, const char* command_line) {
    if (!disclaimerAccepted())
        return 1;

    process_handles.app_instance = instance;

    openConsole();
    consolePrint("ORVEN " + version_text);
    consolePrint("For detailed information on the boot process,");
    consolePrint("please refer to orven.log");
    consolePrint("");

    initDirectories();
    registerBuiltinCommands();
    runConfiguration();

    boot_log << "CoInitialize()" << logEnd;
    platform::initialise();
    if (!run_options.headless && !platform::hasDisplay())
        tellUser("no display: running without a window (--headless asks for that)");

    // The console font needs no window: it is made beside the window and the
    // device, and createFont takes it. Not before SDL has started: its start
    // may fork a helper (its D-Bus connection, when there is no session bus),
    // and a child forked while another thread holds a lock can wait for that
    // lock for ever, and its parent for the child.
    platform::prepareFont(console_font_description);

    CreateWindow();
    Setup_DirectX();

    actOnCommandLine(command_line);

    // Tools' lines and the watched module are served by the main loop alone.
    openToolLines(start_directory);
    if (beginDeterministicRun())
        Mainloop();
    endDeterministicRun();
    closeToolLines();
    stopModuleWatch();
    noteModuleThrow();
    if (presented_frames < run_options.frames)
        noteRunFailure(RunFailure::frames_not_reached, "the run ended after " +
                                                           std::to_string(presented_frames) + " of " +
                                                           std::to_string(run_options.frames) + " frames");
    if (!run_options.screenshot.empty()) {
        saveLastFrame();
        if (!run_options.compare.empty() && presented_frames > 0)
            compareLastFrame();
    }
    Cleanup();
    noteModuleThrow();

    platform::unregisterWindowClass("ORVEN");
    boot_log << "CoUninitialize()" << logEnd;
    platform::uninitialise();
    return runExitCode();
}
