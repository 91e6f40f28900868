/*
 * Turns the program's arguments into run options and one console command line, and supplies the
 * help text and the screenshot's full path. Arguments are read from left to right until `--` or
 * the first word that does not begin with two dashes; what remains becomes the command line.
 * Numbers are checked against their ranges as they are read, so the code that uses them need not
 * do it again. The first error ends the reading, with its message handed back for the caller to
 * print.
 */
#include "app/options.h"

#include <charconv>
#include <cstring>

#include "app/startup.h"
#include "console/overlay.h"
#include "modules/module_host.h"
#include "platform/directory.h"

namespace {

// A whole number in decimal and nothing else, `least` or more: a number of
// frames or a process (1 or more), a frame cap (0, none, or more).
template <typename Number>
bool readWhole(const char* text, Number least, Number& number) {
    // from_chars takes no leading blank or plus sign and ignores the locale, so the accepted
    // spelling is the same on every machine.
    const char* const end = text + std::strlen(text);
    Number value = 0;
    const auto [stop, failure] = std::from_chars(text, end, value);
    // Each test catches something else: an empty text or a number too large for the type sets
    // `failure`, "12x" stops before the end, and "0" falls below a `least` of 1.
    if (failure != std::errc() || stop != end || value < least)
        return false;
    // Written only on success, so a refused text leaves the caller's value as it was.
    number = value;
    return true;
}

// A whole number from `least` to `most`, in decimal and nothing else.
bool readNumber(const char* text, int32_t least, int32_t most, int32_t& number) {
    // Works as readWhole does, with an upper bound as well: for --tolerance, "255" passes, while
    // "256" is parsed in full and then refused by the range test.
    const char* const end = text + std::strlen(text);
    int32_t value = 0;
    const auto [stop, failure] = std::from_chars(text, end, value);
    if (failure != std::errc() || stop != end || value < least || value > most)
        return false;
    number = value;
    return true;
}

} // namespace

// `command_line` is written only when the result is `run`, and `error` only when it is `invalid`.
// Options read before an error stay stored in `options`. The order of the arguments counts for
// --help and --version too: `--help --frames x` gives the help, while `--frames x --help` is an
// error.
OptionsRead readOptions(int argc, const char* const* argv, RunOptions& options, std::string& command_line,
                        std::string& error) {
    // argv[0] is the program's own name, so the options start at 1.
    int i = 1;
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help")
            return OptionsRead::help;
        if (option == "--version")
            return OptionsRead::version;
        if (option == "--headless") {
            options.headless = true;
        } else if (option == "--watch") {
            options.watch = true;
        } else if (option == "--vsync") {
            options.vsync = true;
        } else if (option == "--replay-any") {
            options.replay_any = true;
        } else if (option == "--frames" || option == "--screenshot" || option == "--max-fps" ||
                   option == "--send" || option == "--to" || option == "--fixed-fps" ||
                   option == "--record" || option == "--replay" || option == "--compare" ||
                   option == "--tolerance") {
            if (i + 1 >= argc) {
                error = option + " needs a value";
                return OptionsRead::invalid;
            }
            // The next argument is the value whatever it looks like: `--record --watch` records to
            // a file named "--watch" and does not turn watching on.
            const char* value = argv[++i];
            if (option == "--screenshot" || option == "--record" || option == "--replay" ||
                option == "--compare") {
                // An empty name is refused because an empty string in these fields means that the
                // option was not given: `--replay ""` would otherwise run live without a word.
                if (*value == '\0') {
                    error = option + " needs a file name";
                    return OptionsRead::invalid;
                }
                // Only the four file options get this far, so `compare` can be the last choice
                // without a test. An option given twice keeps its last file.
                std::string& file = option == "--screenshot" ? options.screenshot
                                    : option == "--record"   ? options.record
                                    : option == "--replay"   ? options.replay
                                                             : options.compare;
                file = value;
            } else if (option == "--fixed-fps" && !readNumber(value, 1, 1000000, options.fixed_fps)) {
                // Reached only when the number was refused. An accepted one is stored by the
                // condition itself, and the conditions further down name other options, so nothing
                // more happens to it. The other numeric options work the same way.
                error =
                    std::string("--fixed-fps needs a whole number of frames a second, 1 or more, not \"") +
                    value + "\"";
                return OptionsRead::invalid;
            } else if (option == "--tolerance" && !readNumber(value, 0, 255, options.tolerance)) {
                error = std::string("--tolerance needs a whole number from 0 to 255, not \"") + value + "\"";
                return OptionsRead::invalid;
            } else if (option == "--send") {
                // A flag of its own marks the request, so main recognises it even when LINE is
                // empty.
                options.send = true;
                options.line = value;
            } else if (option == "--frames" && !readWhole<int64_t>(value, 1, options.frames)) {
                // 0 cannot be allowed: the main loop counts a frame before it compares the count
                // with this limit, so the first value compared is 1 and a limit of 0 would never
                // be met.
                error =
                    std::string("--frames needs a whole number of frames, 1 or more, not \"") + value + "\"";
                return OptionsRead::invalid;
            } else if (option == "--to" && !readWhole<int64_t>(value, 1, options.to)) {
                error = std::string("--to needs a process number, not \"") + value + "\"";
                return OptionsRead::invalid;
            } else if (option == "--max-fps" && !readWhole<int32_t>(value, 0, options.max_fps)) {
                // Here 0 is valid, because the frame pacer takes a rate of 0 as no cap.
                error = std::string("--max-fps needs a whole number of frames a second, 0 or more, not \"") +
                        value + "\"";
                return OptionsRead::invalid;
            }
        } else if (option == "--") {
            ++i; // the command line follows, whatever its words look like
            // With `orven -- --frames` the command line is "--frames", which without the separator
            // would be read as an option lacking its value.
            break;
        } else if (option.compare(0, 2, "--") == 0) {
            // A mistyped option taken as the command line would run nothing and
            // never end.
            error = "unknown option " + option;
            return OptionsRead::invalid;
        } else {
            // The first other word ends the options for good: in `load ./game.so --watch` the last
            // word belongs to the command line and watching stays off. A word with a single dash
            // ends them too.
            break;
        }
    }
    // Tested after the loop, so --compare and --screenshot may come in either order.
    if (!options.compare.empty() && options.screenshot.empty()) {
        error = "--compare needs --screenshot FILE, the frame it compares";
        return OptionsRead::invalid;
    }
    command_line.clear();
    // Blanks go only between words: "load" and "./game.so" become "load ./game.so". With no
    // arguments left the command line stays empty.
    for (int first = i; i < argc; ++i) {
        if (i > first)
            command_line += ' ';
        command_line += argv[i];
    }
    return OptionsRead::run;
}

// Put together at each call because `version_text` is made during static initialisation, so it
// must not be called before that has finished. The text is written by hand: a new option, limit or
// exit code has to be added here as well as in the code that handles it.
std::string helpText() {
    return "Usage: orven [options] [load <module> | exec <script>]\n"
           "\n"
           "ORVEN " +
           version_text +
           " hosts a game module. Without a command line it runs autoexec.orven;\n"
           "config.orven, if present, runs first. Both are read from the current directory,\n"
           "where ORVEN also writes its boot log, orven.log.\n"
           "\n"
           "Options, before the command line:\n"
           "  --help             print this help and exit\n"
           "  --version          print the version and exit\n"
           "  --headless         run without a display: no disclaimer box, no window on\n"
           "                     screen, even when DISPLAY is set\n"
           "  --frames N         end as the quit command does after N presented frames\n"
           "  --screenshot FILE  at the end, save the last presented frame as BMP to FILE\n"
           "                     (relative to the current directory)\n"
           "  --max-fps N        draw at most N frames a second (0: no cap); the console\n"
           "                     variable maxfps, which scripts may change\n"
           "  --vsync            present in step with the display (variable vsync)\n"
           "  --watch            reload the loaded module whenever a build replaces its file,\n"
           "                     keeping its console variables' values (module_watch)\n"
           "  --fixed-fps N      every frame advances the clock by exactly 1/N s, whatever the\n"
           "                     machine's speed: frames are drawn as fast as they can be\n"
           "                     (headless) or at N a second when a window is shown\n"
           "  --record FILE      write what reaches ORVEN from outside (input, console lines,\n"
           "                     the clock), tick by tick, to FILE (the command record)\n"
           "  --replay FILE      run on FILE's clock and input, ignoring the live keyboard and\n"
           "                     mouse; end as quit does after its last frame\n"
           "  --replay-any       replay a record of another ORVEN version or module file\n"
           "  --compare FILE     at the end, compare the --screenshot frame with the BMP FILE\n"
           "                     and save the differences beside the screenshot (.diff.bmp)\n"
           "  --tolerance N      the largest difference in a colour channel --compare lets pass\n"
           "                     (0 to 255, default 0)\n"
           "  --                 end the options: the command line follows\n"
           "\n"
           "Exit codes: 0 for a run that ended, 1 when no device could be made (or the\n"
           "disclaimer was refused), 2 for a wrong option. A run with --frames, --replay or\n"
           "--compare fails when its game did, with one line on stderr saying why:\n"
           "  3  the command line's load loaded no module\n"
           "  4  code of a module threw\n"
           "  5  the --screenshot file could not be written\n"
           "  6  the run ended before N frames\n"
           "  7  the last frame differs from the --compare picture\n"
           "  8  the --replay record was refused (damaged, or of another version or module)\n"
           "When several happened, the first in the order 3, 8, 4, 6, 5, 7 decides.\n"
           "\n"
           "A running ORVEN takes console lines from tools of the same user:\n"
           "  orven --send LINE [--to PID]\n"
           "                     runs LINE in the ORVEN started in the current directory (or\n"
           "                     in process PID) and prints the console lines it printed;\n"
           "                     exit code 1 when there is no such ORVEN\n"
           "\n"
           "Example, a game's test run: orven --headless --frames 300 --screenshot shot.bmp load ./game.so\n";
}

// A path that begins with the separator is returned unchanged. Any other is appended to the start
// directory as plain text, so that directory must already end in a separator: "/work/" and
// "shot.bmp" give "/work/shot.bmp". An empty name gives the directory itself.
std::string screenshotPath(const std::string& file) {
    if (!file.empty() && file[0] == platform::path_separator)
        return file;
    return start_directory + file;
}
