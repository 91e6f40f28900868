#include "modules/module_host.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <utility>

#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "graphics/camera.h"
#include "input/keyboard_mouse.h"
#include "log/boot_log.h"
#include "log/tell_user.h"
#include "modules/host_services.h"
#include "modules/interface_version.h"
#include "modules/module_watch.h"
#include "platform/library.h"
#include "platform/signals.h"

namespace {

// The fault recovery's view of the module host, taken when it is armed: the
// loaded copy whose faults go back to the previous copy, as the running code
// record names it, and where its code lies; null while no fault is taken back.
// Read inside a signal handler.
std::atomic<const char*> recoverable_module{nullptr};
uintptr_t recoverable_begin = 0, recoverable_end = 0;

using EstablishInterface = ModuleInterface (*)(HostServices* services);
using EstablishExtensions = void (*)(const HostExtensions* extensions);

// The loaded module's exported function `name`, of the type the module's
// headers give it; null when it exports none. The loader's answer is an
// address, so this is where it takes its type.
template <typename Function>
Function exportedFunction(const char* name) {
    return reinterpret_cast<Function>(platform::libraryFunction(module_host.module_handle, name));
}

// Loading and unloading run module code (establishInterface, start, stop) and
// change what is loaded: a request made meanwhile waits until the outermost of
// them is done.
class ModuleCodeRunning {
public:
    ModuleCodeRunning() { ++module_host.call_depth; }
    ~ModuleCodeRunning() {
        if (--module_host.call_depth == 0)
            runDeferredModuleRequests();
    }
    ModuleCodeRunning(const ModuleCodeRunning&) = delete;
    ModuleCodeRunning& operator=(const ModuleCodeRunning&) = delete;
};

bool runsEveryFrame(const char* entry) {
    for (const char* name : {"frame", "tick", "keyboardHook", "mouseHook"})
        if (std::strcmp(entry, name) == 0)
            return true;
    return false;
}

// What the exception being handled says of itself.
std::string currentException() {
    try {
        throw;
    } catch (const std::exception& error) {
        const char* what = error.what();
        return std::string("an exception: ") + (what != nullptr ? what : "");
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

// While the system's loader runs the module's static constructors, the running
// code record names the module (by the name it is loaded as) as being loaded:
// one that aborts, or throws (which ends in std::terminate), ends the program
// inside the loader, and the fatal-signal line then says which module it was.
LibraryHandle loadRecorded(const char* path, std::string& reason) {
    const RunningCode before = swapRunningCode(RunningCode{path, module_being_loaded});
    LibraryHandle library = platform::loadLibrary(path, reason);
    swapRunningCode(before);
    return library;
}

// Releases a module's library. A thread the module left running may still
// run its code afterwards (as soon as the release unmaps it): the fault that
// follows then names it.
void releaseLibrary(LibraryHandle library, const std::string& file) {
    uintptr_t begin = 0, end = 0;
    platform::libraryAddressRange(library, begin, end);
    recordReleasedModule(file.c_str(), begin, end);
    platform::freeLibrary(library);
}

// The fault recovery: a fault in the loaded copy's own code while one of its
// entries runs goes back to that entry's boundary. Async-signal-safe.
void recoverModuleFault(const char* signal_name, uintptr_t code_address) {
    const char* module = recoverable_module.load();
    const RunningCode running = runningCode();
    if (module == nullptr || running.module != module || code_address < recoverable_begin ||
        code_address >= recoverable_end)
        return;
    module_host.faulted_signal = signal_name;
    module_host.faulted_entry = running.entry;
    platform::abandonToRecoveryPoint();
}

void armRecovery() {
    uintptr_t begin = 0, end = 0;
    platform::libraryAddressRange(module_host.module_handle, begin, end);
    recoverable_begin = begin;
    recoverable_end = end;
    recoverable_module.store(module_host.file_name.c_str());
    platform::setFaultRecovery(recoverModuleFault);
}

void disarmRecovery() {
    platform::setFaultRecovery(nullptr);
    recoverable_module.store(nullptr);
}

// The keyboard to the console, the mouse to the camera: no hook of a module's
// holds them.
void takeBackTheHooks() {
    keyboard_hook = nullptr;
    saved_keyboard_hook = nullptr;
    mouse_hook = cameraMouseHandler;
    openConsole();
}

// A fault taken back from the loaded copy: nothing calls into it again, and
// the way back waits until the host is out of module code.
void moduleFaulted() {
    // Still armed: the faulting copy's own code may go on where a nested call
    // returns to it (a tick that ran a command of its own), and fault again.
    module_host.module_interface = ModuleEntries{};
    takeBackTheHooks();
    module_host.requests.push_back(ModuleRequest{ModuleRequest::roll_back, std::string()});
}

// Calls into the loaded copy so that a fault in its code comes back here.
bool callRecoverably(ModuleCall& call, void (*run)(void*), void* closure) {
    struct Attempt {
        ModuleCall& call;
        void (*run)(void*);
        void* closure;
        bool threw = false;
    } attempt{call, run, closure};
    const bool returned = platform::runRecoverably(
        [](void* what) {
            Attempt& a = *static_cast<Attempt*>(what);
            try {
                a.run(a.closure);
            } catch (...) {
                a.call.threw();
                a.threw = true;
            }
        },
        &attempt);
    if (!returned) {
        moduleFaulted();
        return false;
    }
    return !attempt.threw;
}

// Calls the module's establishExtensions, when it has one, and its
// establishInterface at their boundary; false when either threw.
bool establishModule(EstablishInterface establish, HostServices& services) {
    const auto extensions = exportedFunction<EstablishExtensions>("establishExtensions");
    if (extensions != nullptr) {
        ModuleCall call("establishExtensions");
        try {
            extensions(&host_extensions);
        } catch (...) {
            call.threw();
            return false;
        }
    }
    ModuleCall call("establishInterface");
    try {
        const ModuleInterface entries = establish(&services);
        module_host.module_interface = ModuleEntries{
            moduleRoutine(entries.start, "start"),
            moduleRoutine(entries.frame, "frame"),
            moduleRoutine(entries.tick, "tick"),
            moduleRoutine(entries.stop, "stop"),
            moduleRoutine(entries.keyboardHook, "keyboardHook"),
            moduleRoutine(entries.mouseHook, "mouseHook"),
        };
        return true;
    } catch (...) {
        call.threw();
        return false;
    }
}

// Establishes the loaded library as the module, with a fresh HostServices
// table, gives it the keyboard (closing the console) and the mouse when it has
// hooks for them, and calls its start; false when its code threw (or, in the
// live loop, faulted). A copy tried in the live loop, with a previous copy
// behind it, has its faults taken back from here on.
bool startModule(EstablishInterface establish) {
    // Whatever this copy hands the host from here on is this load's.
    ++module_host.load_number;
    HostServices services;
    buildHostServices(services);
    if (!establishModule(establish, services))
        return false;
    if (module_host.module_interface.keyboardHook) {
        saved_keyboard_hook = module_host.module_interface.keyboardHook;
        closeConsole();
    }
    if (module_host.module_interface.mouseHook)
        mouse_hook = module_host.module_interface.mouseHook;
    module_host.faulted_entry = "";
    if (module_host.previous_copy.handle != nullptr)
        armRecovery();
    return callModule(module_host.module_interface.start);
}

// The live loop's way back: the copy a reload brought (which faulted, threw
// from start or did not load) goes without its stop, and the previous copy,
// still mapped, is started again in its place with the values its variables
// had, said on the console, in the log and on stderr. Nothing without a
// previous copy.
void rollBack(const std::string& why) {
    if (module_host.previous_copy.handle == nullptr)
        return;
    disarmRecovery();
    // Whatever happens now is no reload: a previous copy that fails in turn is
    // unloaded for good.
    module_host.reloading = false;
    // The failed copy goes without its stop: it faulted, or never started.
    if (module_host.module_handle != nullptr) {
        module_host.module_interface = ModuleEntries{};
        removeModuleRegistrations();
        releaseLibrary(module_host.module_handle, module_host.file_name);
        takeBackTheHooks();
    }
    module_host.module_handle = module_host.previous_copy.handle;
    module_host.file_name = module_host.previous_copy.file_name;
    module_host.load_path = module_host.previous_copy.load_path;
    module_host.previous_copy.handle = nullptr;
    const std::string line = module_host.file_name + ": " + why + ": back to its previous copy";
    consolePrint(line);
    boot_log << line << logEnd;
    tellUser(line);

    ModuleCodeRunning running;
    const auto establish = exportedFunction<EstablishInterface>("establishInterface");
    module_host.reported_entries.clear();
    if (establish == nullptr || !startModule(establish)) {
        module_host.module_interface.stop = {};
        unloadModule();
        return;
    }
    restoreModuleVariables();
}

} // namespace

ModuleCall::ModuleCall(const char* entry) : entry(entry) {
    ++module_host.call_depth;
    before = swapRunningCode(RunningCode{module_host.file_name.c_str(), entry});
}

ModuleCall::~ModuleCall() {
    swapRunningCode(before);
    if (--module_host.call_depth == 0)
        runDeferredModuleRequests();
}

void ModuleCall::threw() {
    if (runsEveryFrame(entry)) {
        if (std::find(module_host.reported_entries.begin(), module_host.reported_entries.end(), entry) !=
            module_host.reported_entries.end())
            return;
        module_host.reported_entries.push_back(entry);
    }
    const std::string message = module_host.file_name + ": " + entry + " threw " + currentException();
    consolePrint(message);
    boot_log << message << logEnd;
    // The module is not kept: whoever started ORVEN must know its game is not running.
    if (std::strcmp(entry, "establishInterface") == 0 || std::strcmp(entry, "start") == 0)
        tellUser(message);
    if (module_host.first_module_throw.empty())
        module_host.first_module_throw = message;
}

void runDeferredModuleRequests() {
    // A load carried out here ends by calling this again, which returns at once:
    // the requests its module code made are kept for the next frame below.
    if (module_host.running_requests)
        return;
    module_host.running_requests = true;
    std::vector<ModuleRequest> batch;
    batch.swap(module_host.requests);
    for (const ModuleRequest& request : batch) {
        switch (request.kind) {
        case ModuleRequest::load:
            loadModule(request.path.c_str());
            break;
        case ModuleRequest::unload:
            unloadModule();
            break;
        case ModuleRequest::reload:
            reloadModule();
            break;
        case ModuleRequest::roll_back:
            rollBack(std::string(module_host.faulted_entry) + " faulted (" + module_host.faulted_signal +
                     ")");
            break;
        }
    }
    // What the batch's module code asked for waits for the next frame: a module
    // that loads itself in its start would otherwise be reloaded forever here.
    module_host.next_frame_requests.insert(module_host.next_frame_requests.end(),
                                           module_host.requests.begin(), module_host.requests.end());
    module_host.requests.clear();
    module_host.running_requests = false;
}

void runNextFrameModuleRequests() {
    if (module_host.call_depth > 0 || module_host.next_frame_requests.empty())
        return;
    module_host.requests.insert(module_host.requests.begin(), module_host.next_frame_requests.begin(),
                                module_host.next_frame_requests.end());
    module_host.next_frame_requests.clear();
    runDeferredModuleRequests();
}

bool loadModule(const char* path) {
    if (module_host.loading_ended) {
        boot_log << path << " not loaded: ORVEN is shutting down" << logEnd;
        return false;
    }
    ModuleCodeRunning running;
    unloadModule();
    // What a reload keeps is for the file reloaded only.
    if (!module_host.reloading) {
        freeKeptMemory();
        forgetModuleVariables();
    }

    std::string reason;
    module_host.module_handle = loadRecorded(path, reason);
    std::string message = path;
    // A library without the entry point, or whose establishInterface is not a
    // function, is no module: it is released at once and the load fails like
    // any other.
    EstablishInterface establish = nullptr;
    if (module_host.module_handle != nullptr) {
        establish = exportedFunction<EstablishInterface>("establishInterface");
        if (establish == nullptr) {
            reason =
                message + (platform::libraryProc(module_host.module_handle, "establishInterface") != nullptr
                               ? ": establishInterface is not a function"
                               : ": no establishInterface export");
            platform::freeLibrary(module_host.module_handle);
            module_host.module_handle = nullptr;
        } else if (!interfaceVersionAccepted(module_host.module_handle, message, reason)) {
            platform::freeLibrary(module_host.module_handle);
            module_host.module_handle = nullptr;
        }
    }
    // Why, for the module's author; the console keeps the one failure line.
    if (module_host.module_handle == nullptr) {
        boot_log << "loadModule: " << reason << logEnd;
        tellUser("module failed to load: " + reason);
    } else if (!reason.empty()) {
        // Loaded, though not as it should be: the user must know.
        boot_log << "loadModule: " << reason << logEnd;
        tellUser(reason);
    }

    const bool loaded = module_host.module_handle != nullptr;
    bool kept = true;
    if (loaded) {
        module_host.file_name = platform::libraryFileName(module_host.module_handle);
        module_host.load_path = path;
        // What was a released module's is now this one's.
        uintptr_t begin = 0, end = 0;
        platform::libraryAddressRange(module_host.module_handle, begin, end);
        forgetReleasedModules(begin, end);
        module_host.reported_entries.clear();
        message += " loaded";
        consolePrint(message);

        kept = startModule(establish);
        // The console's " loaded" line came before the module's code ran; the
        // log's follows its lines, and says whether it is running.
        if (!kept)
            message = std::string(path) + " failed to start!";
    } else {
        message += " failed to load!";
        consolePrint(message);
    }
    // After start has returned, so the lines start causes come first.
    boot_log << message << logEnd;
    if (module_host.previous_copy.handle != nullptr && (!loaded || !kept)) {
        // The live loop's reload failed: the previous copy comes back.
        const bool faulted = module_host.faulted_entry[0] != '\0';
        rollBack(!loaded   ? std::string("the new copy failed to load")
                 : faulted ? std::string(module_host.faulted_entry) + " faulted (" +
                                 module_host.faulted_signal + ")"
                           : std::string("start threw"));
        return loaded;
    }
    if (!kept) {
        // A module that did not finish starting is not stopped either.
        module_host.module_interface.stop = {};
        unloadModule();
    }
    if (module_host.reloading && module_host.module_handle != nullptr)
        restoreModuleVariables();
    return loaded;
}

void unloadModule() {
    if (module_host.module_handle == nullptr) {
        consolePrint("There is currently no library loaded");
        return;
    }
    ModuleCodeRunning running;
    callModule(module_host.module_interface.stop);
    // Neither the main loop nor the tick counter calls into the module any more.
    module_host.module_interface = ModuleEntries{};
    removeModuleRegistrations();
    // Kept for the same file's next copy only.
    if (!module_host.reloading)
        freeKeptMemory();

    disarmRecovery();
    if (module_host.previous_copy.handle != nullptr)
        releaseLibrary(module_host.previous_copy.handle, module_host.previous_copy.file_name);
    module_host.previous_copy.handle = nullptr;
    // In the live loop, the copy a reload replaces stays mapped until the next
    // reload or unload, as the way back should its successor fail.
    if (module_host.reloading && module_watch) {
        module_host.previous_copy.handle = module_host.module_handle;
        module_host.previous_copy.file_name = module_host.file_name;
        module_host.previous_copy.load_path = module_host.load_path;
    } else
        releaseLibrary(module_host.module_handle, module_host.file_name);
    module_host.module_handle = nullptr;

    takeBackTheHooks();

    const std::string message = "Released " + module_host.file_name;
    module_host.file_name.clear();
    module_host.load_path.clear();
    consolePrint(message);
    boot_log << message << logEnd;
    // A module's change of resdirectory does not outlive it.
    resource_directory = start_directory;
}

void reloadModule() {
    if (module_host.module_handle == nullptr) {
        consolePrint("There is currently no library loaded");
        return;
    }
    // The path is copied: the unload clears what it is copied from.
    loadModuleAgain(std::string(module_host.load_path));
}

void loadModuleAgain(const std::string& path) {
    keepModuleVariables();
    module_host.reloading = true;
    loadModule(path.c_str());
    module_host.reloading = false;
}

const std::string& loadedModuleFile() {
    return module_host.file_name;
}

const std::string& loadedModulePath() {
    return module_host.load_path;
}

void loadCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("load: Loads and executes an ORVEN DLL.");
        consolePrint("Usage: \"load <file>\"");
        return;
    }
    if (module_host.call_depth > 0) {
        module_host.requests.push_back(ModuleRequest{ModuleRequest::load, (*args)[0]});
        return;
    }
    loadModule((*args)[0].c_str());
}

void unloadCommand(ArgList*) {
    if (module_host.call_depth > 0) {
        module_host.requests.push_back(ModuleRequest{ModuleRequest::unload, std::string()});
        return;
    }
    unloadModule();
}

bool callAcrossModuleBoundary(const RoutineOwner& owner, void (*run)(void*), void* closure) {
    if (module_host.module_handle == nullptr || owner.module_load != module_host.load_number) {
        boot_log << "callModule: " << owner.entry << " of a module no longer loaded not called" << logEnd;
        return true;
    }
    ModuleCall call(owner.entry);
    if (recoverable_module.load() != nullptr)
        return callRecoverably(call, run, closure);
    try {
        run(closure);
        return true;
    } catch (...) {
        call.threw();
        return false;
    }
}

void reloadCommand(ArgList*) {
    if (module_host.call_depth > 0) {
        module_host.requests.push_back(ModuleRequest{ModuleRequest::reload, std::string()});
        return;
    }
    reloadModule();
}

void registerModuleCommands() {
    registerCommand("load", loadCommand);
    registerCommand("unload", unloadCommand);
    registerCommand("reload", reloadCommand);
    registerModuleWatchVariable();
}
