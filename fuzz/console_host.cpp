#include "console_host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <streambuf>

#include <sys/stat.h>
#include <unistd.h>

#include "app/builtin_commands.h"
#include "app/startup.h"
#include "audio/media.h"
#include "audio/music.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/variables.h"
#include "doubles/audio_doubles.h"
#include "doubles/device_double.h"
#include "doubles/library_double.h"
#include "doubles/platform_doubles.h"
#include "graphics/direct3d.h"
#include "graphics/screenshot.h"
#include "log/boot_log.h"
#include "modules/module_host.h"
#include "platform/directory.h"

namespace {

std::string scratch;

// Takes the log's lines and keeps nothing.
class DiscardedLines : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};
DiscardedLines discarded_lines;
// Files the current input may have written, removed after it.
std::set<std::string> written;

bool flag;
int16_t small;
int32_t number;
float speed;
String name;

// A file name the confined commands may use: one plain name in the scratch
// directory, while `resdirectory` is still that directory.
bool confinedName(const ArgList* args) {
    return resource_directory == scratch &&
           (args->empty() || ((*args)[0].find('/') == std::string::npos && (*args)[0] != ".."));
}

template <CommandHandler real>
void confined(ArgList* args) {
    if (!confinedName(args))
        return;
    if (real == dumpconsoleCommand && !args->empty())
        written.insert(scratch + (*args)[0]);
    real(args);
}

// The module: one command that sends its first word back as a line.
void (*send_line)(const char*) = nullptr;
void (*add_command)(const char*, CommandHandler) = nullptr;
void (*remove_command)(const char*) = nullptr;

void gameCommand(ArgList* args) {
    if (!args->empty())
        send_line((*args)[0].c_str());
}
void gameStart() {
    add_command("game", gameCommand);
}
void gameStop() {
    remove_command("game");
}
ModuleInterface establishGame(HostServices* host) {
    send_line = host->consoleExecute;
    add_command = host->registerCommand;
    remove_command = host->unregisterCommand;
    return ModuleInterface{gameStart, nullptr, nullptr, gameStop, nullptr, nullptr};
}

// Scripts for `exec` to find: one that runs itself, and one that sets variables.
const std::map<std::string, const char*> scripts = {
    {"self.orven", "set i 1\nexec self.orven\n"},
    {"set.orven", "set b true\r\nset f 0.1\nset s \"two words\"\ndumpvariables"},
};

void writeScript(const std::string& name) {
    if (std::FILE* file = std::fopen((scratch + name).c_str(), "w")) {
        std::fputs(scripts.at(name), file);
        std::fclose(file);
    }
}

// Removes the files an input wrote; a script it wrote over is written anew, so
// that every input finds the same directory.
void removeWritten() {
    for (const std::string& path : written) {
        std::remove(path.c_str());
        const std::string name = path.substr(scratch.size());
        if (scripts.count(name) != 0)
            writeScript(name);
    }
    written.clear();
}

void removeScratch() {
    removeWritten();
    std::remove((scratch + "orven.log").c_str());
    for (const auto& script : scripts)
        std::remove((scratch + script.first).c_str());
    rmdir((scratch + "nested").c_str());
    rmdir(scratch.c_str());
}

} // namespace

const std::string& fuzz::scratchDirectory() {
    return scratch;
}

void fuzz::setUpConsoleHost() {
    char pattern[] = "/tmp/orven-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort();
    scratch = std::string(pattern) + "/";
    std::atexit(removeScratch);
    // The log is made in the scratch directory, and its lines go nowhere: it
    // would grow by every input's load and unload lines.
    const std::string here = platform::currentDirectory();
    if (chdir(scratch.c_str()) != 0)
        std::abort();
    boot_log.create();
    if (chdir(here.c_str()) != 0)
        std::abort();
    static_cast<std::ostream&>(boot_log).rdbuf(&discarded_lines);

    for (const auto& script : scripts)
        writeScript(script.first);
    mkdir((scratch + "nested").c_str(), 0700); // a directory is no script

    doubles::reset();
    doubles::resetDevice();
    doubles::resetAudio();
    doubles::resetLibraries();
    doubles::audio.directories.insert(scratch);
    doubles::audio.files[scratch + "ping.wav"] = "sound";
    doubles::audio.files[scratch + "bad.wav"] = "bad";
    doubles::fake_libraries["game.so"] = doubles::FakeLibrary{scratch + "game.so", establishGame, {}};
    start_directory = scratch;
    resource_directory = scratch;
    createDirect3D();
    createDirectMusic();
    createMediaGraph();

    registerBuiltinCommands();
    command_registry["exec"] = confined<execCommand>;
    command_registry["dumpconsole"] = confined<dumpconsoleCommand>;
    command_registry["load"] = confined<loadCommand>;
    registerBool("b", &flag);
    registerShort("h", &small);
    registerInt("i", &number);
    registerFloat("f", &speed);
    registerString("s", &name);
}

void fuzz::resetConsoleHost() {
    if (module_host.module_interface.start || module_host.module_interface.stop)
        unloadModule();
    // What one input loaded or played would change what the next one does.
    releaseMediaGraph();
    destroyDirectMusic();
    createDirectMusic();
    createMediaGraph();
    media.media_file.clear();
    removeWritten();
    flag = false;
    small = 0;
    number = 0;
    speed = 0;
    name.clear();
    resource_directory = scratch;
    console_buffer.clear();
    scroll_offset = 0;
    command_history.clear();
    history_index = 0;
    doubles::posted_messages.clear();
    doubles::device_calls.clear();
    doubles::audio.calls.clear();
    doubles::media.calls.clear();
    doubles::libraries_loaded.clear();
    doubles::libraries_released.clear();
}
