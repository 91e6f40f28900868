#include "modules/host_services.h"

#include <algorithm>

#include "app/mainloop.h"
#include "audio/media.h"
#include "audio/music.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "console/variables.h"
#include "graphics/camera.h"
#include "graphics/direct3d.h"
#include "graphics/layers.h"
#include "text/console_font.h"

namespace {

template <typename Record>
void forget(std::vector<Record>& records, const char* name) {
    std::erase_if(records, [name](const Record& record) { return record.first == name; });
}

void moduleRegisterCommand(const char* name, CommandHandler handler) {
    if (registerCommand(name, handler))
        module_registrations.commands.emplace_back(name, handler);
}

void moduleUnregisterCommand(const char* name) {
    unregisterCommand(name);
    forget(module_registrations.commands, name);
}

void recordVariable(bool added, const char* name, void* storage) {
    if (added)
        module_registrations.variables.emplace_back(name, storage);
}

void moduleRegisterBool(const char* name, bool* storage) {
    recordVariable(registerBool(name, storage), name, storage);
}
void moduleRegisterShort(const char* name, int16_t* storage) {
    recordVariable(registerShort(name, storage), name, storage);
}
void moduleRegisterInt(const char* name, int32_t* storage) {
    recordVariable(registerInt(name, storage), name, storage);
}
void moduleRegisterFloat(const char* name, float* storage) {
    recordVariable(registerFloat(name, storage), name, storage);
}
void moduleRegisterString(const char* name, String* storage) {
    recordVariable(registerString(name, storage), name, storage);
}

void moduleUnregisterVariable(const char* name) {
    unregisterVariable(name);
    forget(module_registrations.variables, name);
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
    table.consolePrint = consolePrint;
    table.consoleExecute = consoleExecute;
    table.playFile = playFile;
    table.loadAudioFile = loadAudioFile;
    table.clearAudioCache = clearAudioCache;
    table.playSound = playSound;
    table.playSong = playSong;
    table.stopSong = stopSong;
    table.setCamera = setCamera;
    table.cameraMouseHandler = cameraMouseHandler;
    table.drawText = drawText;
    table.device = device;
    table.sprite = sprite;
    table.createLayer = createLayer;
    table.selectLayer = selectLayer;
    table.destroyLayer = destroyLayer;
    table.setTicsPaused = setTicsPaused;
}

void removeModuleRegistrations() {
    for (const auto& [name, handler] : module_registrations.commands) {
        auto command = command_registry.find(name);
        if (command != command_registry.end() && command->second == handler)
            command_registry.erase(command);
    }
    for (const auto& [name, storage] : module_registrations.variables) {
        auto variable = variable_registry.find(name);
        if (variable != variable_registry.end() && variable->second.storage == storage)
            variable_registry.erase(variable);
    }
    module_registrations.commands.clear();
    module_registrations.variables.clear();
}
