// A module that times the host's frames. Its frame entry notes when each frame
// comes and works through a queue of watches, one after the other:
//   fg_plan <frames> <label> [<line>]
// queues a watch that executes the line (when given) from the frame entry, as
// a game would from its own frame, and then takes the longest time between two
// frames over the next <frames> frames, the one the line is in included. When
// the watch ends it appends "<label> <longest gap in ms>" to frame_gaps.txt in
// the current directory.
//   fg_exit_on <file>
// once the queue is done, executes "exit" as soon as the file exists.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <sys/stat.h>

#include <orven/orven_module.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
    int frames;
    std::string label;
    std::string line;
};

HostServices host;
std::deque<Watch> plans;
bool watching = false;
int frames_left = 0;
double longest_ms = 0;
Clock::time_point last_frame;
std::string exit_signal;

void report(const std::string& label) {
    if (std::FILE* file = std::fopen("frame_gaps.txt", "a")) {
        std::fprintf(file, "%s %.1f\n", label.c_str(), longest_ms);
        std::fclose(file);
    }
}

void frame() {
    const Clock::time_point now = Clock::now();
    if (watching) {
        longest_ms =
            std::max(longest_ms, std::chrono::duration<double, std::milli>(now - last_frame).count());
        if (--frames_left == 0) {
            watching = false;
            report(plans.front().label);
            plans.pop_front();
        }
    }
    last_frame = now;
    if (!watching && !plans.empty()) {
        watching = true;
        frames_left = plans.front().frames;
        longest_ms = 0;
        const std::string line = plans.front().line;
        if (!line.empty())
            host.consoleExecute(line.c_str());
    }
    struct stat status;
    if (plans.empty() && !exit_signal.empty() && stat(exit_signal.c_str(), &status) == 0) {
        exit_signal.clear();
        host.consoleExecute("exit");
    }
}

void exitOn(ArgList* args) {
    if (!args->empty())
        exit_signal = (*args)[0];
}

void plan(ArgList* args) {
    if (args->size() < 2)
        return;
    Watch watch{std::max(1, std::atoi((*args)[0].c_str())), (*args)[1], ""};
    for (size_t i = 2; i < args->size(); ++i)
        watch.line += (i > 2 ? " " : "") + (*args)[i];
    plans.push_back(watch);
}

void start() {
    host.registerCommand("fg_plan", plan);
    host.registerCommand("fg_exit_on", exitOn);
}

void stop() {
    host.unregisterCommand("fg_plan");
    host.unregisterCommand("fg_exit_on");
}

} // namespace

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.frame = frame;
    module.stop = stop;
    return module;
}
