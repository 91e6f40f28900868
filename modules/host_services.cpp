/*
 * Fills the table of functions through which a module reaches the console, audio, camera, drawing
 * and layers, and undoes what the module registered. Wrappers stand between the module and the
 * host functions that take its text, settling null pointers before the call. Registrations that
 * succeed are also noted in `module_registrations`; unregistering drops the note, and
 * removeModuleRegistrations walks the remaining notes to take the module's commands and variables
 * out of the registries. The exported accessors let C code use argument lists and strings without
 * knowing their layout.
 */
#include "modules/host_services.h"

#include <algorithm>
#include <string>

#include "audio/media.h"
#include "audio/music.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "console/variables.h"
#include "graphics/camera.h"
#include "graphics/direct3d.h"
#include "graphics/layers.h"
#include "modules/module_host.h"
#include "text/console_font.h"

namespace {

// Drops every record under the name, not just the first, since nothing here stops one name from
// being recorded twice.
template <typename Record>
void forget(std::vector<Record>& records, const char* name) {
    std::erase_if(records, [name](const Record& record) { return record.first == name; });
}

// A module's text may be null. Where an empty text means nothing (a line
// printed, executed or drawn; a name looked up or removed) null is taken as
// empty; where the call would make something under no name or play no file, it
// is refused with a console line naming the service.
const char* text(const char* given) {
    return given != nullptr ? given : "";
}

// True means the call must be dropped and the console has been told, so callers test it before
// they use the pointer. For a null sound name the line reads "playSound: no file name given".
bool refused(const char* service, const void* given, const std::string& complaint) {
    if (given != nullptr)
        return false;
    consolePrint(std::string(service) + ": " + complaint);
    return true;
}

void moduleRegisterCommand(const char* name, CommandHandler handler) {
    if (refused("registerCommand", name, "no name given"))
        return;
    // The same wrapped routine goes to the registry and to the record, because removal later
    // compares the two for equality. A registration the console turns down leaves no record.
    const CommandRoutine routine = moduleRoutine(handler, "command");
    if (registerCommand(name, routine))
        module_registrations.commands.emplace_back(name, routine);
}

void moduleUnregisterCommand(const char* name) {
    unregisterCommand(text(name));
    forget(module_registrations.commands, text(name));
}

// Registers through the console's `add` on the module's behalf, recording what
// took effect; a variable needs a name and storage.
template <typename Storage>
void registerVariable(const char* service, bool (*add)(const char*, Storage*), const char* name,
                      Storage* storage) {
    // The order matters: the second complaint appends `name`, and `||` evaluates it only once the
    // name is known not to be null.
    if (refused(service, name, "no name given") ||
        refused(service, storage, std::string("no storage given for ") + name))
        return;
    if (add(name, storage))
        module_registrations.variables.emplace_back(name, storage);
}

void moduleRegisterBool(const char* name, bool* storage) {
    registerVariable("registerBool", registerBool, name, storage);
}
void moduleRegisterShort(const char* name, int16_t* storage) {
    registerVariable("registerShort", registerShort, name, storage);
}
void moduleRegisterInt(const char* name, int32_t* storage) {
    registerVariable("registerInt", registerInt, name, storage);
}
void moduleRegisterFloat(const char* name, float* storage) {
    registerVariable("registerFloat", registerFloat, name, storage);
}
void moduleRegisterString(const char* name, String* storage) {
    registerVariable("registerString", registerString, name, storage);
}

void moduleUnregisterVariable(const char* name) {
    unregisterVariable(text(name));
    forget(module_registrations.variables, text(name));
}

void moduleConsolePrint(const char* line) {
    consolePrint(text(line));
}
void moduleConsoleExecute(const char* line) {
    consoleExecute(text(line));
}

void modulePlayFile(const char* file_name) {
    if (!refused("playFile", file_name, "no file name given"))
        playFile(file_name);
}
bool moduleLoadAudioFile(const char* file_name) {
    // A null name yields false without reaching loadAudioFile.
    return !refused("loadAudioFile", file_name, "no file name given") && loadAudioFile(file_name);
}
void modulePlaySound(const char* file_name) {
    if (!refused("playSound", file_name, "no file name given"))
        playSound(file_name);
}
void modulePlaySong(const char* file_name) {
    if (!refused("playSong", file_name, "no file name given"))
        playSong(file_name);
}

int32_t moduleDrawText(const char* line, int32_t x, int32_t y, D3DCOLOR colour) {
    return drawText(text(line), x, y, colour);
}

void moduleCreateLayer(const char* name, float x, float y, float width, float height, float min_z,
                       float max_z) {
    if (!refused("createLayer", name, "no name given"))
        createLayer(name, x, y, width, height, min_z, max_z);
}
void moduleSelectLayer(const char* name) {
    selectLayer(text(name));
}
void moduleDestroyLayer(const char* name) {
    destroyLayer(text(name));
}

} // namespace

void buildHostServices(HostServices& table) {
    table.openConsole = openConsole;
    table.closeConsole = closeConsole;
    table.registerCommand = moduleRegisterCommand;
    table.unregisterCommand = moduleUnregisterCommand;
    table.registerBool = moduleRegisterBool;
    table.registerShort = moduleRegisterShort;
    table.registerInt = moduleRegisterInt;
    table.registerFloat = moduleRegisterFloat;
    table.registerString = moduleRegisterString;
    table.unregisterVariable = moduleUnregisterVariable;
    table.consolePrint = moduleConsolePrint;
    table.consoleExecute = moduleConsoleExecute;
    table.playFile = modulePlayFile;
    table.loadAudioFile = moduleLoadAudioFile;
    table.clearAudioCache = clearAudioCache;
    table.playSound = modulePlaySound;
    table.playSong = modulePlaySong;
    table.stopSong = stopSong;
    table.setCamera = setCamera;
    table.cameraMouseHandler = cameraMouseHandler;
    table.drawText = moduleDrawText;
    // Device and sprite are copied as they stand now: if `rendering` gets others later, the table
    // keeps the old ones until it is built again.
    table.device = rendering.device;
    table.sprite = rendering.sprite;
    table.createLayer = moduleCreateLayer;
    table.selectLayer = moduleSelectLayer;
    table.destroyLayer = moduleDestroyLayer;
    table.setTicsPaused = tics_paused_service;
}

// The accessors of orven/orven_module.h, exported for C modules. A null list or
// string reads as empty, as a null text does.
size_t orvenArgCount(const ArgList* args) {
    return args != nullptr ? args->size() : 0;
}
const char* orvenArgText(const ArgList* args, size_t index) {
    // A null list counts as zero entries, so this one test also guards the dereference; an index
    // equal to the count gives null too.
    return index < orvenArgCount(args) ? (*args)[index].c_str() : nullptr;
}
String* orvenStringCreate(const char* given) {
    // The caller owns the result and must hand it back to orvenStringDestroy, which frees it with
    // the matching `delete`.
    return new String(text(given));
}
void orvenStringDestroy(String* string) {
    delete string;
}
const char* orvenStringText(const String* string) {
    return string != nullptr ? string->c_str() : "";
}
void orvenStringAssign(String* string, const char* given) {
    // A null `given` empties the string rather than leaving it as it was.
    if (string != nullptr)
        *string = text(given);
}

void removeModuleRegistrations() {
    for (const auto& [name, handler] : module_registrations.commands) {
        auto command = command_registry.find(name);
        // The entry goes only if it still holds the routine the module registered; a name since
        // taken by another routine stays with its new holder.
        if (command != command_registry.end() && command->second == handler)
            command_registry.erase(command);
    }
    for (const auto& [name, storage] : module_registrations.variables) {
        auto variable = variable_registry.find(name);
        // The storage address decides here, so a variable of the same name bound to other storage
        // survives.
        if (variable != variable_registry.end() && variable->second.storage == storage)
            variable_registry.erase(variable);
    }
    // Cleared only after both loops, which read these lists; a second call then finds nothing to
    // remove.
    module_registrations.commands.clear();
    module_registrations.variables.clear();
}
