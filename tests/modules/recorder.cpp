// The recording module. It writes every call the host makes into it, and every
// host service it calls, as one line of "recorder.trace" in the current
// directory ("<module name>: <what>"), and offers console commands that make it
// call each service:
//   rec_print <words>        consolePrint of the words
//   rec_exec <words>         consoleExecute of the words, then prints that it is back
//   rec_regcmd <name>        registers a command of its own under the name
//   rec_unregcmd <name>      unregisterCommand
//   rec_regvar <type> <name> registers its variable of that type under the name
//   rec_unregvar <name>      unregisterVariable
//   rec_show                 prints its variables' values
//   rec_open, rec_close      openConsole, closeConsole
//   rec_services             calls every other entry once and reports the table
//   rec_mapped <text>        whether a mapped file's name holds the text
//   rec_signal <file>        creates the file
//   rec_wait <file>          waits until the file exists
// Its start registers those commands and the variables rec_bool, rec_short,
// rec_int, rec_float and rec_string, then executes "recorder_start.orven" when
// that file exists in the current directory; its stop removes them again. What the test
// registers through rec_regcmd and rec_regvar it leaves for the host to remove.
//
// Variants (compile definitions): RECORDER_NAME, the name in its lines;
// RECORDER_VERSION, printed by start; RECORDER_NO_KEYBOARD and RECORDER_NO_MOUSE
// leave out the keyboard or the mouse hook.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <orven/orven_module.h>

#ifndef RECORDER_NAME
#define RECORDER_NAME "recorder"
#endif
#ifndef RECORDER_VERSION
#define RECORDER_VERSION 1
#endif

namespace {

HostServices host;

struct TraceFile {
    std::FILE* file = nullptr;
    ~TraceFile() {
        if (file != nullptr)
            std::fclose(file);
    }
};
// Held through std::make_shared, as game code often holds its state: that is
// what leaves a unique symbol in a module built without -fno-gnu-unique.
std::shared_ptr<TraceFile> trace;

void record(const std::string& what) {
    if (trace == nullptr) {
        trace = std::make_shared<TraceFile>();
        trace->file = std::fopen("recorder.trace", "a");
    }
    if (trace->file == nullptr)
        return;
    std::fprintf(trace->file, "%s: %s\n", RECORDER_NAME, what.c_str());
    std::fflush(trace->file);
}

std::string joined(const ArgList* args) {
    std::string text;
    for (const std::string& word : *args) {
        if (!text.empty())
            text += ' ';
        text += word;
    }
    return text;
}

void print(const std::string& line) {
    record("host consolePrint " + line);
    host.consolePrint(line.c_str());
}

bool rec_bool = false;
int16_t rec_short = 0;
int32_t rec_int = 0;
float rec_float = 0;
String rec_string;

void extraCommand(ArgList* args) {
    record("command extra " + joined(args));
    print("rec extra command: " + joined(args));
}

void printCommand(ArgList* args) {
    record("command rec_print " + joined(args));
    print(joined(args));
}

void execCommand(ArgList* args) {
    record("command rec_exec " + joined(args));
    const std::string line = joined(args);
    record("host consoleExecute " + line);
    host.consoleExecute(line.c_str());
    print("rec_exec: back from " + line);
}

void regcmdCommand(ArgList* args) {
    record("command rec_regcmd " + joined(args));
    if (args->empty())
        return;
    record("host registerCommand " + (*args)[0]);
    host.registerCommand((*args)[0].c_str(), extraCommand);
}

void unregcmdCommand(ArgList* args) {
    record("command rec_unregcmd " + joined(args));
    if (args->empty())
        return;
    record("host unregisterCommand " + (*args)[0]);
    host.unregisterCommand((*args)[0].c_str());
}

void regvarCommand(ArgList* args) {
    record("command rec_regvar " + joined(args));
    if (args->size() < 2)
        return;
    const std::string& type = (*args)[0];
    const char* name = (*args)[1].c_str();
    if (type == "bool") {
        record(std::string("host registerBool ") + name);
        host.registerBool(name, &rec_bool);
    } else if (type == "short") {
        record(std::string("host registerShort ") + name);
        host.registerShort(name, &rec_short);
    } else if (type == "int") {
        record(std::string("host registerInt ") + name);
        host.registerInt(name, &rec_int);
    } else if (type == "float") {
        record(std::string("host registerFloat ") + name);
        host.registerFloat(name, &rec_float);
    } else if (type == "String") {
        record(std::string("host registerString ") + name);
        host.registerString(name, &rec_string);
    }
}

void unregvarCommand(ArgList* args) {
    record("command rec_unregvar " + joined(args));
    if (args->empty())
        return;
    record("host unregisterVariable " + (*args)[0]);
    host.unregisterVariable((*args)[0].c_str());
}

void showCommand(ArgList*) {
    record("command rec_show");
    char text[160];
    std::snprintf(text, sizeof text, "rec_show: bool=%d short=%d int=%d float=%g", rec_bool ? 1 : 0,
                  rec_short, rec_int, static_cast<double>(rec_float));
    print(std::string(text) + " String=" + rec_string);
}

void openCommand(ArgList*) {
    record("command rec_open");
    record("host openConsole");
    host.openConsole();
}

void closeCommand(ArgList*) {
    record("command rec_close");
    record("host closeConsole");
    host.closeConsole();
}

void servicesCommand(ArgList*) {
    record("command rec_services");
    static const char* const names[27] = {
        "openConsole",   "closeConsole",   "registerCommand", "unregisterCommand", "registerBool",
        "registerShort", "registerInt",    "registerFloat",   "registerString",    "unregisterVariable",
        "consolePrint",  "consoleExecute", "playFile",        "loadAudioFile",     "clearAudioCache",
        "playSound",     "playSong",       "stopSong",        "setCamera",         "cameraMouseHandler",
        "drawText",      "device",         "sprite",          "createLayer",       "selectLayer",
        "destroyLayer",  "setTicsPaused"};
    void* entries[27];
    std::memcpy(entries, &host, sizeof entries);
    std::string missing;
    for (int i = 0; i < 27; ++i) {
        if (entries[i] == nullptr && i != 21 && i != 22)
            missing += std::string(" ") + names[i];
    }
    print("rec_services: null routines:" + (missing.empty() ? std::string(" none") : missing));

    record("host playFile rec_none.mpg");
    host.playFile("rec_none.mpg");
    record("host loadAudioFile rec_none.wav");
    host.loadAudioFile("rec_none.wav");
    record("host clearAudioCache");
    host.clearAudioCache();
    record("host playSound rec_none.wav");
    host.playSound("rec_none.wav");
    record("host playSong rec_none.wav");
    host.playSong("rec_none.wav");
    record("host stopSong");
    host.stopSong();
    record("host setCamera");
    host.setCamera(Vector3{0, 0, -5}, Vector3{0, 0, 0});
    record("host cameraMouseHandler");
    const DIDEVICEOBJECTDATA still{0, 0, 0, 0, 0};
    host.cameraMouseHandler(&still);
    record("host drawText");
    host.drawText("rec", 0, 0, 0xFFFFFFFF);
    record("host createLayer rec_layer");
    host.createLayer("rec_layer", 0, 0, 0.5f, 0.5f, 0, 1);
    record("host selectLayer rec_layer");
    host.selectLayer("rec_layer");
    record("host destroyLayer rec_layer");
    host.destroyLayer("rec_layer");
    record("host setTicsPaused 1");
    host.setTicsPaused(true);
    record("host setTicsPaused 0");
    host.setTicsPaused(false);
    print("rec_services: every routine returned");
}

void mappedCommand(ArgList* args) {
    record("command rec_mapped " + joined(args));
    if (args->empty())
        return;
    bool mapped = false;
    if (std::FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char line[4096];
        while (!mapped && std::fgets(line, sizeof line, maps) != nullptr)
            mapped = std::strstr(line, (*args)[0].c_str()) != nullptr;
        std::fclose(maps);
    }
    print("rec_mapped: " + (*args)[0] + (mapped ? " mapped" : " not mapped"));
}

void signalCommand(ArgList* args) {
    record("command rec_signal " + joined(args));
    if (args->empty())
        return;
    if (std::FILE* file = std::fopen((*args)[0].c_str(), "w"))
        std::fclose(file);
}

bool exists(const std::string& name) {
    if (std::FILE* file = std::fopen(name.c_str(), "r")) {
        std::fclose(file);
        return true;
    }
    return false;
}

// Holds the host's thread until the test has done its part, or gives up after
// the tests' deadline.
void waitCommand(ArgList* args) {
    record("command rec_wait " + joined(args));
    if (args->empty())
        return;
    const char* deadline_text = std::getenv("ORVEN_TEST_DEADLINE");
    const double deadline = deadline_text != nullptr ? std::atof(deadline_text) : 60.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline);
    while (!exists((*args)[0])) {
        if (std::chrono::steady_clock::now() > end) {
            print("rec_wait: gave up waiting for " + (*args)[0]);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    print("rec_wait: " + (*args)[0] + " appeared");
}

struct Command {
    const char* name;
    CommandHandler handler;
};
const Command commands[] = {
    {"rec_print", printCommand},       {"rec_exec", execCommand},     {"rec_regcmd", regcmdCommand},
    {"rec_unregcmd", unregcmdCommand}, {"rec_regvar", regvarCommand}, {"rec_unregvar", unregvarCommand},
    {"rec_show", showCommand},         {"rec_open", openCommand},     {"rec_close", closeCommand},
    {"rec_services", servicesCommand}, {"rec_mapped", mappedCommand}, {"rec_signal", signalCommand},
    {"rec_wait", waitCommand},
};

void start() {
    record("start");
    for (const Command& command : commands) {
        record(std::string("host registerCommand ") + command.name);
        host.registerCommand(command.name, command.handler);
    }
    record("host registerBool rec_bool");
    host.registerBool("rec_bool", &rec_bool);
    record("host registerShort rec_short");
    host.registerShort("rec_short", &rec_short);
    record("host registerInt rec_int");
    host.registerInt("rec_int", &rec_int);
    record("host registerFloat rec_float");
    host.registerFloat("rec_float", &rec_float);
    record("host registerString rec_string");
    host.registerString("rec_string", &rec_string);
    print(std::string(RECORDER_NAME) + " version " + std::to_string(RECORDER_VERSION) + " started");
    // Lets a run that loads the module from the command line (so without
    // autoexec.orven) go on with a script, and end.
    if (exists("recorder_start.orven")) {
        record("host consoleExecute exec recorder_start.orven");
        host.consoleExecute("exec recorder_start.orven");
    }
}

void frame() {
    record("frame");
}

void tick() {
    record("tick");
}

void stop() {
    record("stop");
    for (const Command& command : commands) {
        record(std::string("host unregisterCommand ") + command.name);
        host.unregisterCommand(command.name);
    }
    for (const char* name : {"rec_bool", "rec_short", "rec_int", "rec_float", "rec_string"}) {
        record(std::string("host unregisterVariable ") + name);
        host.unregisterVariable(name);
    }
    record("stopped");
    trace.reset();
}

[[maybe_unused]] void keyboard(const DIDEVICEOBJECTDATA* event) {
    record("keyboard " + std::to_string(event->dwOfs) + " " + std::to_string(event->dwData));
}

[[maybe_unused]] void mouse(const DIDEVICEOBJECTDATA* event) {
    record("mouse " + std::to_string(event->dwOfs) + " " + std::to_string(event->dwData));
}

} // namespace

ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    record("establishInterface");
    ModuleInterface module{};
    module.start = start;
    module.frame = frame;
    module.tick = tick;
    module.stop = stop;
#ifndef RECORDER_NO_KEYBOARD
    module.keyboardHook = keyboard;
#endif
#ifndef RECORDER_NO_MOUSE
    module.mouseHook = mouse;
#endif
    return module;
}
