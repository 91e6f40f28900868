#include "modules/module_watch.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "console/console_buffer.h"
#include "console/variables.h"
#include "log/boot_log.h"
#include "modules/host_services.h"
#include "modules/module_host.h"
#include "platform/clock.h"
#include "platform/file_watch.h"
#include "platform/library.h"

bool module_watch = false;

namespace {

// A variable's value, by its type.
using VariableValue = std::variant<bool, int16_t, int32_t, float, String>;

// The values read at the last reload, by name, until the new copy has them.
std::vector<std::pair<std::string, VariableValue>> kept_values;

struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
struct KeptBlock {
    std::size_t size;
    std::unique_ptr<void, FreeBlock> bytes;
};
// The kept blocks: of one module file, by name. Freed by the map's end at exit.
struct KeptBlocks {
    std::string file;
    std::map<std::string, KeptBlock> blocks;
};
KeptBlocks kept_blocks;

void* keptMemoryService(const char* name, std::size_t size) {
    return keptMemory(name, size);
}

// A build writes a module in a few steps that come within milliseconds (the
// linker's writes, a copy's close, a rename): one reload follows a quiet spell.
constexpr int64_t quiet_milliseconds = 20;

struct Watched {
    std::string file;         // the real file watched; empty when none is
    std::string path;         // the path its module was loaded by
    bool failed = false;      // the watch could not be set up or was lost
    bool lost_module = false; // its last reload failed, and left no module
    bool written = false;     // replaced since the module was last loaded
    int64_t written_at = 0;   // when, in the clock's milliseconds
    std::string not_whole;    // what the check found, said once a change
};
Watched watched;

// A line of the live loop, to the console and the log alike.
void report(const std::string& line) {
    consolePrint(line);
    boot_log << line << logEnd;
}

} // namespace

const HostExtensions host_extensions = {sizeof(HostExtensions), keptMemoryService};

void registerModuleWatchVariable() {
    registerBool("module_watch", &module_watch);
}

void keepModuleVariables() {
    if (loadedModuleFile().empty())
        return;
    kept_values.clear();
    for (const auto& registered : module_registrations.variables) {
        const std::string& name = registered.first;
        std::visit([&name](auto* value) { kept_values.emplace_back(name, VariableValue(*value)); },
                   registered.second);
    }
}

void restoreModuleVariables() {
    for (const auto& kept : kept_values) {
        const VariableValue& value = kept.second;
        for (const auto& [registered, storage] : module_registrations.variables) {
            if (registered != kept.first || storage.index() != value.index())
                continue;
            // The same index: the storage points to a value of the kept type.
            std::visit(
                [&value](auto* into) { *into = std::get<std::remove_pointer_t<decltype(into)>>(value); },
                storage);
        }
    }
}

void forgetModuleVariables() {
    kept_values.clear();
}

void* keptMemory(const char* name, std::size_t size) {
    const std::string& file = loadedModuleFile();
    if (name == nullptr || *name == '\0' || size == 0 || file.empty())
        return nullptr;
    if (kept_blocks.file != file) {
        kept_blocks.blocks.clear();
        kept_blocks.file = file;
    }
    auto found = kept_blocks.blocks.find(name);
    if (found != kept_blocks.blocks.end() && found->second.size == size)
        return found->second.bytes.get();
    void* bytes = std::calloc(1, size);
    if (bytes == nullptr)
        return nullptr;
    KeptBlock& block = kept_blocks.blocks[name];
    block.size = size;
    block.bytes.reset(bytes);
    return bytes;
}

void freeKeptMemory() {
    kept_blocks.blocks.clear();
    kept_blocks.file.clear();
}

void serviceModuleWatch() {
    const std::string& file = loadedModuleFile();
    // The watch goes on after a reload that failed left no module: the next
    // build of the same file is loaded again.
    const bool lost_by_reload = file.empty() && watched.lost_module;
    if (!module_watch || (file.empty() && !lost_by_reload)) {
        if (!watched.file.empty()) {
            platform::stopWatchingFile();
            watched = Watched{};
        }
        return;
    }
    if (!file.empty() && watched.file != file) {
        platform::stopWatchingFile();
        watched = Watched{};
        watched.file = file;
        watched.path = loadedModulePath();
        std::string failure;
        if (!platform::watchFile(file, failure)) {
            watched.failed = true;
            report("module_watch: " + failure);
        }
    }
    if (watched.failed)
        return;

    const int64_t now = platform::millisecondsSinceFirstReading();
    switch (platform::takeFileChange()) {
    case platform::FileChange::written:
        watched.written = true;
        watched.written_at = now;
        watched.not_whole.clear();
        break;
    case platform::FileChange::removed:
        watched.written = false;
        report(watched.file + " removed: the module goes on running, and the file is watched for its return");
        break;
    case platform::FileChange::lost:
        watched.failed = true;
        report("module_watch: the folder of " + watched.file + " is gone: the file is no longer watched");
        return;
    case platform::FileChange::none:
        break;
    }
    if (!watched.written || now - watched.written_at < quiet_milliseconds)
        return;
    // A file whose writer closed it may still be cut short (another writer
    // goes on): it is loaded only once it is whole, after a write to come.
    std::string reason;
    if (!platform::checkModuleFile(watched.file, reason)) {
        if (watched.not_whole.empty()) {
            watched.not_whole = reason;
            report(watched.file + " changed, but is no whole module yet (" + reason + "): waiting");
        }
        return;
    }
    watched.written = false;
    report(watched.file + " changed: reloading");
    // After the reload, the file is the same: the watch stays as it is.
    const std::string path = watched.path;
    loadModuleAgain(path);
    watched.lost_module = loadedModuleFile().empty();
}

void stopModuleWatch() {
    platform::stopWatchingFile();
    watched = Watched{};
}
