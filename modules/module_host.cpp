#include "modules/module_host.h"

#include <algorithm>

#include "app/startup.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "graphics/camera.h"
#include "input/input.h"
#include "log/boot_log.h"
#include "modules/host_services.h"
#include "platform/library.h"

ModuleInterface module_interface{};
int module_call_depth = 0;
bool module_loading_ended = false;

namespace {

LibraryHandle module_handle = nullptr;
bool running_requests = false;

using EstablishInterface = ModuleInterface (*)(HostServices* services);

// Loading and unloading run module code (establishInterface, start, stop) and
// change what is loaded: a request made meanwhile waits until the outermost of
// them is done.
class ModuleCodeRunning {
public:
    ModuleCodeRunning() { ++module_call_depth; }
    ~ModuleCodeRunning() {
        if (--module_call_depth == 0)
            runDeferredModuleRequests();
    }
    ModuleCodeRunning(const ModuleCodeRunning&) = delete;
    ModuleCodeRunning& operator=(const ModuleCodeRunning&) = delete;
};

template <typename Entry>
bool same(void (*code)(), Entry entry) {
    return entry != nullptr && code == reinterpret_cast<void (*)()>(entry);
}

} // namespace

bool isModuleCode(void (*entry)()) {
    if (module_handle == nullptr)
        return false;
    const ModuleInterface& m = module_interface;
    if (same(entry, m.start) || same(entry, m.frame) || same(entry, m.tick) || same(entry, m.stop) ||
        same(entry, m.keyboardHook) || same(entry, m.mouseHook))
        return true;
    return std::any_of(module_registrations.commands.begin(), module_registrations.commands.end(),
                       [entry](const auto& command) { return same(entry, command.second); });
}

void runDeferredModuleRequests() {
    // A load carried out here ends by calling this again: the loop below takes
    // what it queued, so requests never nest deeper.
    if (running_requests)
        return;
    running_requests = true;
    while (!module_requests.empty()) {
        const ModuleRequest request = module_requests.front();
        module_requests.erase(module_requests.begin());
        if (request.load)
            loadModule(request.path.c_str());
        else
            unloadModule();
    }
    running_requests = false;
}

void loadModule(const char* path) {
    if (module_loading_ended) {
        boot_log << path << " not loaded: ORVEN is shutting down" << logEnd;
        return;
    }
    ModuleCodeRunning running;
    unloadModule();

    std::string reason;
    module_handle = platform::loadLibrary(path, reason);
    std::string message = path;
    // A library without the entry point is no module: it is released at once
    // and the load fails like any other.
    EstablishInterface establish = nullptr;
    if (module_handle != nullptr) {
        establish =
            reinterpret_cast<EstablishInterface>(platform::libraryProc(module_handle, "establishInterface"));
        if (establish == nullptr) {
            platform::freeLibrary(module_handle);
            module_handle = nullptr;
            reason = message + ": no establishInterface export";
        }
    }
    // Why, for the module's author; the console keeps the one failure line.
    if (module_handle == nullptr)
        boot_log << "loadModule: " << reason << logEnd;

    if (module_handle != nullptr) {
        message += " loaded";
        consolePrint(message);

        HostServices services;
        buildHostServices(services);
        module_interface = establish(&services);

        if (module_interface.keyboardHook != nullptr) {
            saved_keyboard_hook = module_interface.keyboardHook;
            closeConsole();
        }
        if (module_interface.mouseHook != nullptr)
            mouse_hook = module_interface.mouseHook;
        callModule(module_interface.start);
    } else {
        message += " failed to load!";
        consolePrint(message);
    }
    // After start has returned, so the lines start causes come first.
    boot_log << message << logEnd;
}

void unloadModule() {
    if (module_handle == nullptr) {
        consolePrint("There is currently no library loaded");
        return;
    }
    ModuleCodeRunning running;
    callModule(module_interface.stop);
    // Neither the main loop nor the tick counter calls into the module any more.
    module_interface = ModuleInterface{};
    removeModuleRegistrations();

    const std::string file_name = platform::libraryFileName(module_handle);
    platform::freeLibrary(module_handle);
    module_handle = nullptr;

    keyboard_hook = nullptr;
    saved_keyboard_hook = nullptr;
    mouse_hook = cameraMouseHandler;
    openConsole();

    const std::string message = "Released " + file_name;
    consolePrint(message);
    boot_log << message << logEnd;
    // A module's change of resdirectory does not outlive it.
    resource_directory = start_directory;
}

void loadCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("load: Loads and executes an ORVEN DLL.");
        consolePrint("Usage: \"load <file>\"");
        return;
    }
    if (module_call_depth > 0) {
        module_requests.push_back(ModuleRequest{true, (*args)[0]});
        return;
    }
    loadModule((*args)[0].c_str());
}

void unloadCommand(ArgList*) {
    if (module_call_depth > 0) {
        module_requests.push_back(ModuleRequest{false, std::string()});
        return;
    }
    unloadModule();
}
