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

ModuleInterface module_interface{};
int module_call_depth = 0;
std::string first_module_throw;
bool module_loading_ended = false;
std::vector<ModuleRequest> next_frame_module_requests;

namespace {

LibraryHandle module_handle = nullptr;
// The loaded module's full file name, taken at load: messages name it, and the
// running code record points into it while the module's code runs.
std::string module_file_name;
// The path the loaded module's `load` named, for `reload`.
std::string module_load_path;
// A reload in progress: the unload keeps the module's kept memory, and the
// load carries its variables' values into the new copy.
bool module_reloading = false;
bool running_requests = false;

// The live loop's way back (modules/module_watch.h): the copy a reload
// replaced, stopped but still mapped while its successor runs; null when there
// is none. Kept only while module_watch is on.
LibraryHandle previous_copy = nullptr;
std::string previous_file_name, previous_load_path;
// The loaded copy whose faults go back to previous_copy, as the running code
// record names it, and where its code lies; null while no fault is taken
// back. Read by the fault recovery, inside a signal handler.
std::atomic<const char*> recoverable_module{nullptr};
uintptr_t recoverable_begin = 0, recoverable_end = 0;
// The fault the recovery took back: its signal and the entry that ran.
const char* faulted_signal = "";
const char* faulted_entry = "";
// The entries called many times a second whose throw has been reported since
// the module was loaded.
std::vector<const char*> reported_entries;

using EstablishInterface = ModuleInterface (*)(HostServices* services);
using EstablishExtensions = void (*)(const HostExtensions* extensions);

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
    faulted_signal = signal_name;
    faulted_entry = running.entry;
    platform::abandonToRecoveryPoint();
}

void armRecovery() {
    uintptr_t begin = 0, end = 0;
    platform::libraryAddressRange(module_handle, begin, end);
    recoverable_begin = begin;
    recoverable_end = end;
    recoverable_module.store(module_file_name.c_str());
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
    module_interface = ModuleInterface{};
    takeBackTheHooks();
    module_requests.push_back(ModuleRequest{ModuleRequest::roll_back, std::string()});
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
    const auto extensions = reinterpret_cast<EstablishExtensions>(
        platform::libraryFunction(module_handle, "establishExtensions"));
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
        module_interface = establish(&services);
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
    HostServices services;
    buildHostServices(services);
    if (!establishModule(establish, services))
        return false;
    if (module_interface.keyboardHook != nullptr) {
        saved_keyboard_hook = module_interface.keyboardHook;
        closeConsole();
    }
    if (module_interface.mouseHook != nullptr)
        mouse_hook = module_interface.mouseHook;
    faulted_entry = "";
    if (previous_copy != nullptr)
        armRecovery();
    return callModule(module_interface.start);
}

// The live loop's way back: the copy a reload brought (which faulted, threw
// from start or did not load) goes without its stop, and the previous copy,
// still mapped, is started again in its place with the values its variables
// had, said on the console, in the log and on stderr. Nothing without a
// previous copy.
void rollBack(const std::string& why) {
    if (previous_copy == nullptr)
        return;
    disarmRecovery();
    // Whatever happens now is no reload: a previous copy that fails in turn is
    // unloaded for good.
    module_reloading = false;
    // The failed copy goes without its stop: it faulted, or never started.
    if (module_handle != nullptr) {
        module_interface = ModuleInterface{};
        removeModuleRegistrations();
        releaseLibrary(module_handle, module_file_name);
        takeBackTheHooks();
    }
    module_handle = previous_copy;
    module_file_name = previous_file_name;
    module_load_path = previous_load_path;
    previous_copy = nullptr;
    const std::string line = module_file_name + ": " + why + ": back to its previous copy";
    consolePrint(line);
    boot_log << line << logEnd;
    tellUser(line);

    ModuleCodeRunning running;
    const auto establish =
        reinterpret_cast<EstablishInterface>(platform::libraryFunction(module_handle, "establishInterface"));
    reported_entries.clear();
    if (establish == nullptr || !startModule(establish)) {
        module_interface.stop = nullptr;
        unloadModule();
        return;
    }
    restoreModuleVariables();
}

} // namespace

ModuleCall::ModuleCall(const char* entry) : entry(entry) {
    ++module_call_depth;
    before = swapRunningCode(RunningCode{module_file_name.c_str(), entry});
}

ModuleCall::~ModuleCall() {
    swapRunningCode(before);
    if (--module_call_depth == 0)
        runDeferredModuleRequests();
}

void ModuleCall::threw() {
    if (runsEveryFrame(entry)) {
        if (std::find(reported_entries.begin(), reported_entries.end(), entry) != reported_entries.end())
            return;
        reported_entries.push_back(entry);
    }
    const std::string message = module_file_name + ": " + entry + " threw " + currentException();
    consolePrint(message);
    boot_log << message << logEnd;
    // The module is not kept: whoever started ORVEN must know its game is not running.
    if (std::strcmp(entry, "establishInterface") == 0 || std::strcmp(entry, "start") == 0)
        tellUser(message);
    if (first_module_throw.empty())
        first_module_throw = message;
}

const char* moduleEntryName(void (*entry)()) {
    if (module_handle == nullptr)
        return nullptr;
    const ModuleInterface& m = module_interface;
    // Named in the order a module most likely shares one function between them.
    const std::pair<void (*)(), const char*> entries[] = {
        {reinterpret_cast<void (*)()>(m.start), "start"},
        {reinterpret_cast<void (*)()>(m.frame), "frame"},
        {reinterpret_cast<void (*)()>(m.tick), "tick"},
        {reinterpret_cast<void (*)()>(m.stop), "stop"},
        {reinterpret_cast<void (*)()>(m.keyboardHook), "keyboardHook"},
        {reinterpret_cast<void (*)()>(m.mouseHook), "mouseHook"},
    };
    for (const auto& [code, name] : entries)
        if (same(entry, code))
            return name;
    const bool command =
        std::any_of(module_registrations.commands.begin(), module_registrations.commands.end(),
                    [entry](const auto& registered) { return same(entry, registered.second); });
    return command ? "command" : nullptr;
}

void runDeferredModuleRequests() {
    // A load carried out here ends by calling this again, which returns at once:
    // the requests its module code made are kept for the next frame below.
    if (running_requests)
        return;
    running_requests = true;
    std::vector<ModuleRequest> batch;
    batch.swap(module_requests);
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
            rollBack(std::string(faulted_entry) + " faulted (" + faulted_signal + ")");
            break;
        }
    }
    // What the batch's module code asked for waits for the next frame: a module
    // that loads itself in its start would otherwise be reloaded forever here.
    next_frame_module_requests.insert(next_frame_module_requests.end(), module_requests.begin(),
                                      module_requests.end());
    module_requests.clear();
    running_requests = false;
}

void runNextFrameModuleRequests() {
    if (module_call_depth > 0 || next_frame_module_requests.empty())
        return;
    module_requests.insert(module_requests.begin(), next_frame_module_requests.begin(),
                           next_frame_module_requests.end());
    next_frame_module_requests.clear();
    runDeferredModuleRequests();
}

bool loadModule(const char* path) {
    if (module_loading_ended) {
        boot_log << path << " not loaded: ORVEN is shutting down" << logEnd;
        return false;
    }
    ModuleCodeRunning running;
    unloadModule();
    // What a reload keeps is for the file reloaded only.
    if (!module_reloading) {
        freeKeptMemory();
        forgetModuleVariables();
    }

    std::string reason;
    module_handle = loadRecorded(path, reason);
    std::string message = path;
    // A library without the entry point, or whose establishInterface is not a
    // function, is no module: it is released at once and the load fails like
    // any other.
    EstablishInterface establish = nullptr;
    if (module_handle != nullptr) {
        establish = reinterpret_cast<EstablishInterface>(
            platform::libraryFunction(module_handle, "establishInterface"));
        if (establish == nullptr) {
            reason = message + (platform::libraryProc(module_handle, "establishInterface") != nullptr
                                    ? ": establishInterface is not a function"
                                    : ": no establishInterface export");
            platform::freeLibrary(module_handle);
            module_handle = nullptr;
        } else if (!interfaceVersionAccepted(module_handle, message, reason)) {
            platform::freeLibrary(module_handle);
            module_handle = nullptr;
        }
    }
    // Why, for the module's author; the console keeps the one failure line.
    if (module_handle == nullptr) {
        boot_log << "loadModule: " << reason << logEnd;
        tellUser("module failed to load: " + reason);
    } else if (!reason.empty()) {
        // Loaded, though not as it should be: the user must know.
        boot_log << "loadModule: " << reason << logEnd;
        tellUser(reason);
    }

    const bool loaded = module_handle != nullptr;
    bool kept = true;
    if (loaded) {
        module_file_name = platform::libraryFileName(module_handle);
        module_load_path = path;
        // What was a released module's is now this one's.
        uintptr_t begin = 0, end = 0;
        platform::libraryAddressRange(module_handle, begin, end);
        forgetReleasedModules(begin, end);
        reported_entries.clear();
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
    if (previous_copy != nullptr && (!loaded || !kept)) {
        // The live loop's reload failed: the previous copy comes back.
        const bool faulted = faulted_entry[0] != '\0';
        rollBack(!loaded   ? std::string("the new copy failed to load")
                 : faulted ? std::string(faulted_entry) + " faulted (" + faulted_signal + ")"
                           : std::string("start threw"));
        return loaded;
    }
    if (!kept) {
        // A module that did not finish starting is not stopped either.
        module_interface.stop = nullptr;
        unloadModule();
    }
    if (module_reloading && module_handle != nullptr)
        restoreModuleVariables();
    return loaded;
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
    // Kept for the same file's next copy only.
    if (!module_reloading)
        freeKeptMemory();

    disarmRecovery();
    if (previous_copy != nullptr)
        releaseLibrary(previous_copy, previous_file_name);
    previous_copy = nullptr;
    // In the live loop, the copy a reload replaces stays mapped until the next
    // reload or unload, as the way back should its successor fail.
    if (module_reloading && module_watch) {
        previous_copy = module_handle;
        previous_file_name = module_file_name;
        previous_load_path = module_load_path;
    } else
        releaseLibrary(module_handle, module_file_name);
    module_handle = nullptr;

    takeBackTheHooks();

    const std::string message = "Released " + module_file_name;
    module_file_name.clear();
    module_load_path.clear();
    consolePrint(message);
    boot_log << message << logEnd;
    // A module's change of resdirectory does not outlive it.
    resource_directory = start_directory;
}

void reloadModule() {
    if (module_handle == nullptr) {
        consolePrint("There is currently no library loaded");
        return;
    }
    // The path is copied: the unload clears what it is copied from.
    loadModuleAgain(std::string(module_load_path));
}

void loadModuleAgain(const std::string& path) {
    keepModuleVariables();
    module_reloading = true;
    loadModule(path.c_str());
    module_reloading = false;
}

const std::string& loadedModuleFile() {
    return module_file_name;
}

const std::string& loadedModulePath() {
    return module_load_path;
}

void loadCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("load: Loads and executes an ORVEN DLL.");
        consolePrint("Usage: \"load <file>\"");
        return;
    }
    if (module_call_depth > 0) {
        module_requests.push_back(ModuleRequest{ModuleRequest::load, (*args)[0]});
        return;
    }
    loadModule((*args)[0].c_str());
}

void unloadCommand(ArgList*) {
    if (module_call_depth > 0) {
        module_requests.push_back(ModuleRequest{ModuleRequest::unload, std::string()});
        return;
    }
    unloadModule();
}

bool callAcrossModuleBoundary(void (*entry)(), void (*run)(void*), void* closure) {
    const char* name = moduleEntryName(entry);
    if (name == nullptr) {
        run(closure);
        return true;
    }
    ModuleCall call(name);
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
    if (module_call_depth > 0) {
        module_requests.push_back(ModuleRequest{ModuleRequest::reload, std::string()});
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
