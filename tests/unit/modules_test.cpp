// The module host against the library loader's double: the order of loading and
// unloading, the keyboard and mouse slots, the host services table, what a
// module leaves registered, and loads and unloads asked for from module code.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/builtin_commands.h"
#include "app/display_settings.h"
#include "app/mainloop.h"
#include "app/startup.h"
#include "audio/media.h"
#include "audio/music.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "console/variables.h"
#include "doubles/library_double.h"
#include "doubles/log_capture.h"
#include "doubles/platform_doubles.h"
#include "graphics/camera.h"
#include "graphics/direct3d.h"
#include "graphics/layers.h"
#include "input/keyboard_mouse.h"
#include "log/running_code.h"
#include "modules/host_services.h"
#include "modules/module_host.h"
#include "modules/module_watch.h"
#include "text/console_font.h"

namespace {

// One fake module: it records what the host calls, keeps the table it was given,
// and runs what the test puts in its hooks.
namespace fake {
// One line is added on entry to each fake function, before its hook runs, so an entry whose hook
// throws is still listed. Tests compare the whole list to prove both which entries ran and in what
// order.
std::vector<std::string> calls;
// What the running code record said at each call into the fake module.
std::vector<std::string> running;
// The fake's own copy of the services table, filled by establish. Tests and hooks call the host
// through this copy, as a real module would through the table it kept.
HostServices host;
// What establish hands back to the host. A test that wants a missing hook, or one function in two
// entries, changes this before it calls loadModule; a change made after the load is not seen until
// the next one.
ModuleInterface returned;
// An empty hook is skipped, so a test sets just those it needs. TearDown can still unload a
// module, and so call stop, when the test's locals are gone: an on_stop that captures locals by
// reference must have had its unload inside the test.
std::function<void(HostServices*)> on_establish;
std::function<void()> on_start, on_stop, on_tick, on_command, on_frame;
std::function<void(const DIDEVICEOBJECTDATA*)> on_key;

// Null names become fixed words, so the idle record reads "(host) (none)" and a running entry
// reads, for example, "/mods/game.so tick". TearDown and the recording tests compare against
// exactly these strings.
std::string describe(RunningCode code) {
    return std::string(code.module != nullptr ? code.module : "(host)") + " " +
           (code.entry != nullptr ? code.entry : "(none)");
}

// The running code record is read here, inside the call, so it shows what the host had set before
// it entered the module. Reading it after the call returned would show the caller's record
// instead.
void called(const char* what) {
    calls.push_back(what);
    running.push_back(describe(runningCode()));
}

void start() {
    called("start");
    if (on_start)
        on_start();
}
void frame() {
    called("frame");
    if (on_frame)
        on_frame();
}
void tick() {
    called("tick");
    if (on_tick)
        on_tick();
}
void stop() {
    called("stop");
    if (on_stop)
        on_stop();
}
void keyboard(const DIDEVICEOBJECTDATA* event) {
    called("keyboard");
    if (on_key)
        on_key(event);
}
void mouse(const DIDEVICEOBJECTDATA*) {
    called("mouse");
}
// Does not go through called(), because the line also carries the first argument. The list holds
// the words after the command's name: "modcmd from_host" records "command from_host", and a bare
// "modcmd" records "command " with the blank at the end.
void command(ArgList* args) {
    calls.push_back("command " + (args->empty() ? std::string() : (*args)[0]));
    running.push_back(describe(runningCode()));
    if (on_command)
        on_command();
}
// Storage for registered variables has to outlive the registration. Being static, these two stay
// valid through unload and TearDown, which a local of a test body would not.
int32_t storage = 0;
String text_storage;

// The table is copied before on_establish runs, because a hook may overwrite the host's table
// through the pointer it gets. The interface is read after the hook, and if the hook throws,
// nothing is returned at all.
ModuleInterface establish(HostServices* services) {
    called("establishInterface");
    host = *services;
    if (on_establish)
        on_establish(services);
    return returned;
}

// The six entries are given by position: start, frame, tick, stop, keyboardHook, mouseHook. Tests
// that run several cases in one body call this again when hooks of an earlier case must not leak
// into the next.
void reset() {
    calls.clear();
    running.clear();
    host = HostServices{};
    returned = ModuleInterface{start, frame, tick, stop, keyboard, mouse};
    on_establish = nullptr;
    on_start = on_stop = on_tick = on_command = on_frame = nullptr;
    on_key = nullptr;
}
} // namespace fake

// A null establish stands for a library that opens but has no establishInterface export.
doubles::FakeLibrary library(const std::string& file_name, ModuleInterface (*establish)(HostServices*)) {
    doubles::FakeLibrary fake_library;
    fake_library.file_name = file_name;
    fake_library.establish = establish;
    return fake_library;
}

// A host command that loads the module and uses its command at once.
void loadAndUse(ArgList*) {
    // The second line can find modcmd only if the first has loaded the module and run its start
    // before returning. If the load were put off until this handler ended, "modcmd from_host"
    // would merely be echoed.
    consoleExecute("load game.so");
    consoleExecute("modcmd from_host");
}

// Everything under test lives in globals, so SetUp rebuilds the state of a freshly started host
// and TearDown checks that the test left no library open, no call depth and no waiting request.
class Modules : public ::testing::Test {
protected:
    void SetUp() override {
        doubles::reset();
        doubles::resetLibraries();
        fake::reset();
        console_buffer.clear();
        // The registries are emptied before registerBuiltinCommands fills them again below.
        // Without this, a command or variable left by an earlier test would count as already
        // existing, and existing names win over new ones.
        command_registry.clear();
        variable_registry.clear();
        command_history.clear();
        current_line.clear();
        module_host = ModuleHost{};
        start_directory = "/start/";
        resource_directory = start_directory;
        rendering.device = nullptr;
        rendering.sprite = nullptr;
        // The console alone has the keyboard, as after start-up.
        keyboard_hook = nullptr;
        saved_keyboard_hook = nullptr;
        mouse_hook = cameraMouseHandler;
        // Comes after both keyboard slots are null: the console takes the keyboard and there is
        // nothing to save. The hook tests rely on this, since they expect the saved slot to be
        // null whenever no module has the keyboard.
        openConsole();
        registerBuiltinCommands();
        // The key is the name a load asks for, and file_name is the path the library reports once
        // open. They differ on purpose: messages about loading show "game.so", while releases and
        // exception reports show "/mods/game.so".
        doubles::fake_libraries["game.so"] = library("/mods/game.so", fake::establish);
        doubles::fake_libraries["other.so"] = library("/mods/other.so", fake::establish);
    }
    void TearDown() override {
        // A test may end with its module still loaded. It is unloaded first, so the checks below
        // also cover what that last unload leaves behind.
        if (doubles::libraries_open > 0)
            unloadModule();
        EXPECT_EQ(doubles::libraries_open, 0);
        EXPECT_EQ(module_host.call_depth, 0);
        EXPECT_TRUE(module_host.requests.empty());
        EXPECT_TRUE(module_host.next_frame_requests.empty());
        module_host.next_frame_requests.clear();
        EXPECT_EQ(fake::describe(runningCode()), "(host) (none)");
    }

    // The console lines printed since the last call.
    std::vector<std::string> printed() {
        // The buffer is copied and then emptied, so a bare call to printed() is how tests throw
        // away the lines of their preparation.
        std::vector<std::string> lines = std::vector<std::string>(console_buffer);
        console_buffer.clear();
        return lines;
    }
};

using Lines = std::vector<std::string>;

// The first line comes from the unload that every load begins with: with nothing loaded, it prints
// the same message as the unload command does.
TEST_F(Modules, FirstLoadStartsTheModuleAndPrints) {
    EXPECT_TRUE(loadModule("game.so"));
    EXPECT_EQ(printed(), (Lines{"There is currently no library loaded", "game.so loaded"}));
    EXPECT_EQ(fake::calls, (Lines{"establishInterface", "start"}));
    EXPECT_EQ(module_host.module_interface.frame, fake::frame);
    EXPECT_EQ(module_host.module_interface.stop, fake::stop);
}

TEST_F(Modules, UnloadStopsReleasesAndClearsTheEntries) {
    loadModule("game.so");
    // Starts at -1 so that a stop that was never called cannot pass for a count of open libraries.
    // The value 1 then proves that the library was still open while its own stop ran.
    int open_during_stop = -1;
    fake::on_stop = [&] { open_during_stop = doubles::libraries_open; };
    printed();
    unloadModule();
    EXPECT_EQ(open_during_stop, 1);
    EXPECT_EQ(doubles::libraries_released, (Lines{"/mods/game.so"}));
    EXPECT_EQ(printed(), (Lines{"Released /mods/game.so"}));
    EXPECT_EQ(module_host.module_interface.start, nullptr);
    EXPECT_EQ(module_host.module_interface.frame, nullptr);
    EXPECT_EQ(module_host.module_interface.tick, nullptr);
    EXPECT_EQ(module_host.module_interface.stop, nullptr);
    // The main loop's and the tick counter's calls reach nothing any more.
    callModule(module_host.module_interface.tick);
    // The last recorded call is still stop, so calling the cleared tick entry ran nothing in the
    // module.
    EXPECT_EQ(fake::calls.back(), "stop");
}

TEST_F(Modules, UnloadTwiceAndLoadWithoutArguments) {
    consoleExecute("unload");
    EXPECT_EQ(printed(), (Lines{"There is currently no library loaded"}));
    loadModule("game.so");
    // Without a file name the command prints its usage text and leaves the loaded module alone.
    // Those lines are dropped below, before the two unloads are checked.
    consoleExecute("load");
    EXPECT_EQ(doubles::libraries_open, 1) << "a load without a file unloads nothing";
    printed();
    consoleExecute("unload");
    consoleExecute("unload");
    EXPECT_EQ(printed(), (Lines{"Released /mods/game.so", "There is currently no library loaded"}));
}

TEST_F(Modules, SecondLoadStopsAndReleasesTheFirstBeforeLoading) {
    loadModule("game.so");
    Lines released_at_establish;
    // The list of released libraries is copied at the moment the second module is entered. Looking
    // at it after loadModule returned would not tell whether the release came before or after the
    // new module's code.
    fake::on_establish = [&](HostServices*) { released_at_establish = doubles::libraries_released; };
    printed();
    loadModule("other.so");
    // There is no "no library" line here, because this time the load's own unload had a module to
    // release.
    EXPECT_EQ(printed(), (Lines{"Released /mods/game.so", "other.so loaded"}));
    EXPECT_EQ(released_at_establish, (Lines{"/mods/game.so"}));
    EXPECT_EQ(fake::calls, (Lines{"establishInterface", "start", "stop", "establishInterface", "start"}));
}

TEST_F(Modules, FailedLoadsLeaveNoModule) {
    doubles::fake_libraries["bare.so"] = library("/mods/bare.so", nullptr); // loads, no establishInterface
    // The console has the one failure line; the log says why, on a line before it.
    const std::pair<const char*, const char*> cases[] = {
        {"missing.so", "loadModule: missing.so: no such library"},
        {"bare.so", "loadModule: bare.so: no establishInterface export"},
    };
    // Each round loads a working module first, to show that a failed load still costs the old one:
    // it is stopped and released before the new library is tried, and nothing brings it back.
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        loadModule("game.so");
        printed();
        doubles::LogCapture log;
        EXPECT_FALSE(loadModule(path));
        EXPECT_EQ(printed(), (Lines{"Released /mods/game.so", std::string(path) + " failed to load!"}));
        // The same two lines as on the console, with the reason between them. The order matters to
        // a reader of the log, who finds the cause directly above the failure.
        EXPECT_EQ(log.take(), (Lines{"Released /mods/game.so", why, std::string(path) + " failed to load!"}));
        EXPECT_EQ(doubles::libraries_open, 0);
        EXPECT_EQ(keyboard_hook, consoleKeyHandler);
        EXPECT_EQ(mouse_hook, cameraMouseHandler);
        // If the failed load had left a half-set module behind, this would print a release instead
        // of the no-library line.
        consoleExecute("unload");
        EXPECT_EQ(printed(), (Lines{"There is currently no library loaded"}));
    }
    // A library without the export was opened before that was noticed, so it has to be closed
    // again. The missing one was never opened and adds nothing to the list.
    EXPECT_EQ(doubles::libraries_released.back(), "/mods/bare.so") << "the bare library is released";
}

struct HookCase {
    const char* name;
    bool keyboard;
    bool mouse;
};

TEST_F(Modules, HooksAtLoadAndAtUnload) {
    const HookCase cases[] = {
        {"both hooks", true, true},
        {"no keyboard hook", false, true},
        {"no mouse hook", true, false},
        {"no hooks", false, false},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The module still loaded from the round before is gone by now, so changing the interface
        // here affects just the load that follows.
        fake::returned.keyboardHook = c.keyboard ? fake::keyboard : nullptr;
        fake::returned.mouseHook = c.mouse ? fake::mouse : nullptr;
        loadModule("game.so");
        // A module with a keyboard hook takes the slot from the console, whose handler moves to
        // the saved slot while the console is hidden. Without a hook the console keeps the
        // keyboard and stays visible, and the saved slot stays null.
        if (c.keyboard) {
            EXPECT_EQ(keyboard_hook, fake::keyboard);
            EXPECT_EQ(saved_keyboard_hook, consoleKeyHandler);
            EXPECT_FALSE(console_visible);
        } else {
            EXPECT_EQ(keyboard_hook, consoleKeyHandler);
            EXPECT_EQ(saved_keyboard_hook, nullptr);
            EXPECT_TRUE(console_visible);
        }
        EXPECT_EQ(mouse_hook, c.mouse ? fake::mouse : cameraMouseHandler);

        // The module opens the console over itself, then changes resdirectory.
        fake::host.openConsole();
        fake::host.consoleExecute("set resdirectory /elsewhere/");
        EXPECT_EQ(resource_directory, "/elsewhere/");

        unloadModule();
        EXPECT_EQ(keyboard_hook, consoleKeyHandler);
        EXPECT_EQ(saved_keyboard_hook, nullptr);
        EXPECT_TRUE(console_visible);
        EXPECT_EQ(mouse_hook, cameraMouseHandler);
        EXPECT_EQ(resource_directory, start_directory);
        // The saved slot is null after the unload, so closing has to do nothing. If it hid the
        // console anyway, no handler would be left to open it again.
        closeConsole();
        EXPECT_TRUE(console_visible) << "F12 has nothing to give the keyboard to";
    }
}

TEST_F(Modules, TheTableIsBuiltFreshWithEveryEntry) {
    // The addresses of these two locals serve as recognisable non-null pointers. They are never
    // used as a device or a sprite, and rendering is set back to null before the first entry of
    // the table is called.
    int device_object = 0;
    int sprite_object = 0;
    rendering.device = reinterpret_cast<IDirect3DDevice8*>(&device_object);
    rendering.sprite = reinterpret_cast<ID3DXSprite*>(&sprite_object);
    // A module that scribbles over the table it was given.
    fake::on_establish = [](HostServices* services) { *services = HostServices{}; };
    loadModule("game.so");
    // The second load is the real check. The first module has wiped the table it was given, so if
    // the host handed out one shared table again, the copy taken in establish would hold null
    // entries this time.
    loadModule("game.so");
    const HostServices& t = fake::host;
    EXPECT_EQ(t.openConsole, openConsole);
    EXPECT_EQ(t.closeConsole, closeConsole);
    EXPECT_EQ(t.clearAudioCache, clearAudioCache);
    EXPECT_EQ(t.stopSong, stopSong);
    EXPECT_EQ(t.setCamera, setCamera);
    EXPECT_EQ(t.cameraMouseHandler, cameraMouseHandler);
    EXPECT_EQ(t.device, rendering.device);
    EXPECT_EQ(t.sprite, rendering.sprite);
    rendering.device = nullptr;
    rendering.sprite = nullptr;
    EXPECT_EQ(t.setTicsPaused, setTicsPaused);
    // The entries that check the module's texts first reach the host routines
    // with real texts unchanged.
    printed();
    // These entries are not compared with the host's functions by address, since they test their
    // text arguments first. Calling them and looking at the effect shows that a valid text gets
    // through unchanged. The second text is no command, so the console echoes it.
    t.consolePrint("printed by the module");
    t.consoleExecute("echoed by the module");
    EXPECT_EQ(printed(), (Lines{"printed by the module", "echoed by the module"}));
    // The layer's size is given as a fraction of the display, so 0.5 must give a viewport half as
    // wide: 320 for a display width of 640.
    t.createLayer("modlayer", 0, 0, 0.5f, 0.5f, 0, 1);
    ASSERT_EQ(layers.count("modlayer"), 1u);
    EXPECT_EQ(layers.at("modlayer").viewport.Width, display_settings.width / 2);
    t.selectLayer("modlayer");
    t.destroyLayer("modlayer");
    EXPECT_EQ(layers.count("modlayer"), 0u);
    EXPECT_FALSE(t.loadAudioFile("none.wav")) << "no audio loader in this test";
    for (auto entry : {t.playFile, t.playSound, t.playSong})
        EXPECT_NE(entry, nullptr);
    EXPECT_NE(t.drawText, nullptr);
    // Entries 2 to 9 register through the host's registries.
    const size_t builtin_variables = variable_registry.size();
    bool flag = false;
    int16_t small = 0;
    float real = 0;
    t.registerCommand("modcmd", fake::command);
    t.registerBool("modbool", &flag);
    t.registerShort("modshort", &small);
    t.registerInt("modint", &fake::storage);
    t.registerFloat("modfloat", &real);
    t.registerString("modstring", &fake::text_storage);
    ASSERT_EQ(command_registry.count("modcmd"), 1u);
    // The storage is a variant, and std::get throws if it holds another pointer type. Each of
    // these lines therefore checks the registered type as well as the address.
    EXPECT_EQ(std::get<bool*>(variable_registry.at("modbool").storage), &flag);
    EXPECT_EQ(variable_registry.at("modbool").type(), VARIABLE_BOOL);
    EXPECT_EQ(std::get<int16_t*>(variable_registry.at("modshort").storage), &small);
    EXPECT_EQ(variable_registry.at("modshort").type(), VARIABLE_SHORT);
    EXPECT_EQ(std::get<int32_t*>(variable_registry.at("modint").storage), &fake::storage);
    EXPECT_EQ(std::get<float*>(variable_registry.at("modfloat").storage), &real);
    EXPECT_EQ(variable_registry.at("modfloat").type(), VARIABLE_FLOAT);
    EXPECT_EQ(std::get<String*>(variable_registry.at("modstring").storage), &fake::text_storage);
    t.unregisterCommand("modcmd");
    for (const char* name : {"modbool", "modshort", "modint", "modfloat", "modstring"})
        t.unregisterVariable(name);
    EXPECT_EQ(command_registry.count("modcmd"), 0u);
    EXPECT_EQ(variable_registry.size(), builtin_variables);
}

TEST_F(Modules, WhatTheModuleLeftIsRemovedAfterStopBeforeRelease) {
    // A copy of the whole registry, handlers included. Comparing it after the unload shows at once
    // that modcmd is gone and that cls still has the host's handler.
    const auto builtins = command_registry;
    fake::on_start = [] {
        fake::host.registerCommand("modcmd", fake::command);
        fake::host.registerInt("modvar", &fake::storage);
        fake::host.registerString("modtext", &fake::text_storage);
        // Names that exist already: the host's registrations stay, and stay after unload.
        fake::host.registerCommand("cls", fake::command);
        // The existing variable is a String and this tries to register it as an int. If the new
        // registration won, the std::get<String*> after the unload would throw.
        fake::host.registerInt("resdirectory", &fake::storage);
        // Removed by the module itself.
        fake::host.registerCommand("tidy", fake::command);
        fake::host.unregisterCommand("tidy");
    };
    // This flag starts false and the one for the release starts true. In both cases the starting
    // value is the failing one, so a callback that never ran cannot let the test pass.
    bool registered_in_stop = false;
    fake::on_stop = [&] {
        registered_in_stop = command_registry.count("modcmd") && variable_registry.count("modvar");
    };
    bool registered_at_release = true;
    // Runs when the double closes the library. From that moment a handler or storage address
    // inside the module would point at unloaded memory, so the registries must already be free of
    // them.
    doubles::fake_libraries["game.so"].on_release = [&] {
        registered_at_release = command_registry.count("modcmd") || variable_registry.count("modvar") ||
                                variable_registry.count("modtext");
    };
    loadModule("game.so");
    consoleExecute("modcmd");
    EXPECT_EQ(fake::calls.back(), "command ");
    unloadModule();

    EXPECT_TRUE(registered_in_stop) << "stop can still use what the module registered";
    EXPECT_FALSE(registered_at_release);
    EXPECT_EQ(command_registry, builtins);
    // The host's own: maxfps, module_watch, resdirectory, vsync.
    ASSERT_EQ(variable_registry.size(), 4u);
    EXPECT_EQ(std::get<String*>(variable_registry.at("resdirectory").storage), &resource_directory);
    EXPECT_EQ(std::get<bool*>(variable_registry.at("module_watch").storage), &module_watch);
    // These lists hold what the module registered through the table and are what the unload works
    // from. They must be empty afterwards, or the next unload would remove names that belong to
    // somebody else.
    EXPECT_TRUE(module_registrations.commands.empty());
    EXPECT_TRUE(module_registrations.variables.empty());
    printed();
    consoleExecute("modcmd");
    EXPECT_EQ(printed(), (Lines{"modcmd"})) << "echoed: no longer a command";
}

TEST_F(Modules, AModuleThatRemovedItsOwnLosesNothing) {
    fake::on_start = [] {
        fake::host.registerCommand("modcmd", fake::command);
        fake::host.registerInt("modvar", &fake::storage);
    };
    // Stop runs before the host removes what the module left. For the names to survive that,
    // unregistering through the table must also have struck them off the module's list; otherwise
    // the unload would delete the host's new registrations of the same names.
    fake::on_stop = [] {
        fake::host.unregisterCommand("modcmd");
        fake::host.unregisterVariable("modvar");
        // Taken again by the host (not through the table): not the module's.
        registerCommand("modcmd", clsCommand);
        registerInt("modvar", &fake::storage);
    };
    loadModule("game.so");
    unloadModule();
    ASSERT_EQ(command_registry.count("modcmd"), 1u);
    EXPECT_EQ(command_registry.at("modcmd"), clsCommand);
    EXPECT_EQ(variable_registry.count("modvar"), 1u);
}

TEST_F(Modules, AReloadedModuleRegistersAfresh) {
    fake::on_start = [] { fake::host.registerCommand("modcmd", fake::command); };
    loadModule("game.so");
    loadModule("other.so");
    ASSERT_EQ(command_registry.count("modcmd"), 1u);
    // Both modules run the same on_start. One entry, not two, shows that the record of the first
    // load was dropped together with its command.
    EXPECT_EQ(module_registrations.commands.size(), 1u);
}

// Loads and unloads asked for from inside the module's code wait until that code
// has returned, and then happen with the usual messages.
struct RequestCase {
    const char* name;
    const char* where; // start, command, tick, keyboard
    // Console lines the module runs, in this order, from inside the entry named by where.
    std::vector<std::string> lines;
    // What the console must show, including "back in module", which marks the end of the module's
    // own code. A line before it was printed while the module was running, and a line after it
    // once the module had returned.
    std::vector<std::string> expected;
};

TEST_F(Modules, RequestsFromModuleCodeWaitUntilItReturns) {
    // The two-request case shows that requests are carried out one by one: the unload releases
    // game.so, so the load after it finds nothing loaded and says so. In the case with the single
    // load from tick, the load does the release itself and that line is absent.
    const RequestCase cases[] = {
        {"unload from a command handler",
         "command",
         {"unload"},
         {"back in module", "Released /mods/game.so"}},
        {"unload from start",
         "start",
         {"unload"},
         {"game.so loaded", "back in module", "Released /mods/game.so"}},
        {"load from tick",
         "tick",
         {"load other.so"},
         {"back in module", "Released /mods/game.so", "other.so loaded"}},
        {"unload from the keyboard hook",
         "keyboard",
         {"unload"},
         {"back in module", "Released /mods/game.so"}},
        {"unload then load, in order",
         "command",
         {"unload", "load other.so"},
         {"back in module", "Released /mods/game.so", "There is currently no library loaded",
          "other.so loaded"}},
        {"load without a file prints at once",
         "command",
         {"load"},
         {"load: Loads and executes an ORVEN DLL.", "Usage: \"load <file>\"", "back in module"}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string where = c.where;
        int open_when_back = -1;
        // Put into whichever hook the case names, so it runs as module code. It counts the open
        // libraries after asking: 1 means the request was kept for later, 0 would mean the code
        // was pulled away underneath itself.
        std::function<void()> ask = [&] {
            for (const std::string& line : c.lines)
                fake::host.consoleExecute(line.c_str());
            open_when_back = doubles::libraries_open;
            fake::host.consolePrint("back in module");
            // Only the first module asks.
            fake::on_start = fake::on_command = fake::on_tick = nullptr;
            fake::on_key = nullptr;
        };
        fake::on_start = where == "start" ? ask : nullptr;
        fake::on_command = where == "command" ? ask : nullptr;
        fake::on_tick = where == "tick" ? ask : nullptr;
        // Of the hooks, on_key takes an argument, so ask is wrapped in a lambda. The other branch
        // is written as an empty std::function to give both sides of the conditional a common
        // type.
        fake::on_key = where == "keyboard" ? [&](const DIDEVICEOBJECTDATA*) { ask(); }
                                           : std::function<void(const DIDEVICEOBJECTDATA*)>();
        fake::calls.clear();
        loadModule("game.so");
        // For start, everything has already happened inside loadModule, so its lines are the ones
        // to check and must not be dropped. The other cases throw away the load's lines and then
        // trigger their entry below.
        if (where != "start") {
            fake::host.registerCommand("modcmd", fake::command);
            printed();
        }
        if (where == "command")
            consoleExecute("modcmd");
        if (where == "tick")
            callModule(module_host.module_interface.tick);
        if (where == "keyboard") {
            // DirectInput puts the key in the first field and its state in the second, where the
            // bit 0x80 means pressed.
            const DIDEVICEOBJECTDATA key{30, 0x80, 0, 0, 0};
            callModule(keyboard_hook, &key);
        }
        EXPECT_EQ(open_when_back, 1) << "the module's library stays while its code runs";
        Lines lines = printed();
        if (where == "start")
            lines.erase(lines.begin()); // the no-library line of the first load
        EXPECT_EQ(lines, c.expected);
        EXPECT_EQ(module_host.call_depth, 0);
        EXPECT_TRUE(module_host.requests.empty());
        // Some cases end with a module loaded and some without. The next round expects to start
        // with none, as the line removed for start is the one a load prints when nothing was
        // loaded.
        if (doubles::libraries_open > 0)
            unloadModule();
        printed();
    }
}

TEST_F(Modules, HostCommandsLoadAtOnce) {
    // A host handler that loads a module and uses its command in the same run.
    fake::on_start = [] { fake::host.registerCommand("modcmd", fake::command); };
    registerCommand("loadanduse", loadAndUse);
    // A handler of the host is not module code, so the load inside it is carried out on the spot.
    // Compare the test above, where the same command from a module's handler has to wait.
    consoleExecute("loadanduse");
    EXPECT_EQ(fake::calls, (Lines{"establishInterface", "start", "command from_host"}));
    // Each routine says whose it is: the host's commands and the console's key
    // handler are the host's, what the module handed over is that load's.
    EXPECT_EQ(command_registry.at("loadanduse").whose(), RoutineOwner{});
    EXPECT_EQ(saved_keyboard_hook, consoleKeyHandler);
    EXPECT_EQ(saved_keyboard_hook.whose(), RoutineOwner{});
    // The host's routines carry a default RoutineOwner, and a module's carry the number of the
    // load that brought them. That number, not the function's address, is what ties a routine to
    // its module.
    const uint32_t load = module_host.load_number;
    EXPECT_GT(load, 0u);
    // The names are the ones used in reports and in the running code record. A hook is therefore
    // "keyboardHook", even though the fake's own call list says "keyboard".
    const std::pair<RoutineOwner, std::string> module_routines[] = {
        {command_registry.at("modcmd").whose(), "command"},
        {keyboard_hook.whose(), "keyboardHook"},
        {mouse_hook.whose(), "mouseHook"},
        {module_host.module_interface.tick.whose(), "tick"},
    };
    for (const auto& [owner, entry] : module_routines) {
        EXPECT_EQ(owner.module_load, load) << entry;
        EXPECT_EQ(owner.entry, entry);
    }
    unloadModule();
    EXPECT_EQ(mouse_hook, cameraMouseHandler);
    EXPECT_EQ(mouse_hook.whose(), RoutineOwner{});
}

// A module may use one function for several entries: each call is recorded and
// reported under the entry it was called as.
TEST_F(Modules, OneFunctionForTwoEntriesIsNamedByTheEntryCalled) {
    // Both entries now hold the same address, so the host cannot tell them apart by the pointer.
    // The fake's call list would say "frame" twice; the running record must still say frame and
    // then tick.
    fake::returned.tick = fake::frame;
    loadModule("game.so");
    callModule(module_host.module_interface.frame);
    callModule(module_host.module_interface.tick);
    const std::string m = "/mods/game.so ";
    EXPECT_EQ(fake::running, (Lines{m + "establishInterface", m + "start", m + "frame", m + "tick"}));
    fake::on_frame = [] { throw std::runtime_error("twice"); };
    printed();
    callModule(module_host.module_interface.tick);
    EXPECT_EQ(printed(), (Lines{"/mods/game.so: tick threw an exception: twice"}));
    fake::on_frame = nullptr;
}

// A routine keeps the load it came with: once that module is unloaded, even
// when the same file is loaded again, it is never called.
TEST_F(Modules, ARoutineOfAnEarlierLoadIsNotCalled) {
    fake::on_start = [] { fake::host.registerCommand("modcmd", fake::command); };
    loadModule("game.so");
    // A copy of the routine, with its owner, held past the unload. The second load brings the same
    // file and the same function address, so just the load number can show that this copy is
    // stale.
    const CommandRoutine held = command_registry.at("modcmd");
    unloadModule();
    loadModule("game.so");
    fake::calls.clear();
    doubles::LogCapture log;
    ArgList args{"stale"};
    // The result is true although nothing was run: false is kept for an entry that threw.
    EXPECT_TRUE(callModule(held, &args));
    EXPECT_EQ(fake::calls, Lines{}) << "the earlier load's handler is not run";
    EXPECT_EQ(log.take(), Lines{"callModule: command of a module no longer loaded not called"});
    consoleExecute("modcmd fresh");
    EXPECT_EQ(fake::calls, Lines{"command fresh"}) << "the new load's own handler runs";
}

TEST_F(Modules, StopAsksForALoad) {
    fake::on_stop = [] {
        // The hook is cleared so that it asks once. Otherwise the unload in TearDown would call
        // stop on other.so, which would ask for another load and leave a library open.
        fake::on_stop = nullptr;
        fake::host.consoleExecute("load other.so");
    };
    loadModule("game.so");
    printed();
    unloadModule();
    // The request made in stop waits until the unload is finished, release included. The load then
    // finds nothing loaded, which is why the no-library line stands between the other two.
    EXPECT_EQ(printed(),
              (Lines{"Released /mods/game.so", "There is currently no library loaded", "other.so loaded"}));
    EXPECT_EQ(doubles::libraries_open, 1);
}

TEST_F(Modules, AtShutdownALoadAskedForByStopIsRefused) {
    fake::on_stop = [] { fake::host.consoleExecute("load other.so"); };
    loadModule("game.so");
    printed();
    // Once this is set, a request to load is dropped without a message. If it were honoured,
    // shutting down would end with a freshly loaded module that nobody unloads.
    module_host.loading_ended = true;
    unloadModule();
    EXPECT_EQ(printed(), (Lines{"Released /mods/game.so"}));
    EXPECT_EQ(doubles::libraries_loaded, (Lines{"game.so"}));
}

TEST_F(Modules, ALongFileNameStaysWhole) {
    // The path is 309 characters long: 6 for "/mods/", 300 letters and 3 for ".so". That is more
    // than the 260 of Windows' MAX_PATH, so a fixed buffer of the usual size would cut the message
    // short.
    const std::string long_name = "/mods/" + std::string(300, 'm') + ".so";
    doubles::fake_libraries["long.so"] = library(long_name, fake::establish);
    loadModule("long.so");
    printed();
    unloadModule();
    EXPECT_EQ(printed(), (Lines{"Released " + long_name}));
}

// Every call into the module names the module and the entry for the fatal-signal
// handler, nested calls unwind in order, and host code runs with no module named.
TEST_F(Modules, EveryCallIntoTheModuleIsRecordedAsRunning) {
    std::string after_nested;
    fake::on_start = [] { fake::host.registerCommand("modcmd", fake::command); };
    // The command runs while tick is still on the stack. The record has to change to command for
    // the inner call and then go back to tick, not to the host, which after_nested captures.
    fake::on_tick = [&] {
        fake::host.consoleExecute("modcmd from_tick");
        after_nested = fake::describe(runningCode());
    };
    loadModule("game.so");
    EXPECT_EQ(fake::describe(runningCode()), "(host) (none)");
    callModule(module_host.module_interface.frame);
    callModule(module_host.module_interface.tick);
    consoleExecute("modcmd typed");
    const DIDEVICEOBJECTDATA key{30, 0x80, 0, 0, 0};
    callModule(keyboard_hook, &key);
    // The mouse hook is given the key event as well; the fake ignores its argument, so any valid
    // event will do.
    callModule(mouse_hook, &key);
    unloadModule();
    const std::string m = "/mods/game.so ";
    // Command appears twice: the first was run from inside tick and the second was typed after
    // tick had returned. The nested one follows tick because lines are added on entry.
    EXPECT_EQ(fake::running,
              (Lines{m + "establishInterface", m + "start", m + "frame", m + "tick", m + "command",
                     m + "command", m + "keyboardHook", m + "mouseHook", m + "stop"}));
    EXPECT_EQ(after_nested, m + "tick") << "the nested command's record is put back";
}

// What a module throws out of an entry is caught where the host called it,
// printed and logged with the module and the entry, and the host goes on.
struct ThrowCase {
    const char* name;
    const char* entry;
    bool standard; // a std::runtime_error, or an int
    bool kept;     // whether the module stays loaded
};

TEST_F(Modules, WhatAModuleThrowsIsReportedAndTheHostGoesOn) {
    const ThrowCase cases[] = {
        {"establishInterface, std::exception", "establishInterface", true, false},
        {"start, std::exception", "start", true, false},
        {"start, int", "start", false, false},
        {"a command", "command", true, true},
        {"tick", "tick", false, true},
        {"frame", "frame", true, true},
        {"the keyboard hook", "keyboardHook", true, true},
        {"stop", "stop", true, false},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Hooks set for the previous case would still throw in this one, so the fake starts clean
        // each round. The host's state is not reset, which means every case must leave it without
        // a module.
        fake::reset();
        const std::string entry = c.entry;
        const bool standard = c.standard;
        auto raise = [standard] {
            if (standard)
                throw std::runtime_error("boom");
            // An int has no message text to report, so the host can say no more than that it was
            // not a std::exception.
            throw 7;
        };
        if (entry == "establishInterface")
            fake::on_establish = [&](HostServices*) { raise(); };
        // The command is registered before the throw, so a module that fails half-way through
        // start has already left something in the registry. The check that modcmd is gone depends
        // on this order.
        fake::on_start = [&] {
            fake::host.registerCommand("modcmd", fake::command);
            if (entry == "start")
                raise();
        };
        if (entry == "command")
            fake::on_command = raise;
        if (entry == "tick")
            fake::on_tick = raise;
        if (entry == "frame")
            fake::on_frame = raise;
        if (entry == "keyboardHook")
            fake::on_key = [&](const DIDEVICEOBJECTDATA*) { raise(); };
        if (entry == "stop")
            fake::on_stop = raise;
        // For tick, which throws the int, this gives "/mods/game.so: tick threw an exception that
        // is not a std::exception"; for a command it ends in "threw an exception: boom".
        const std::string report =
            "/mods/game.so: " + entry + " threw " +
            (standard ? "an exception: boom" : "an exception that is not a std::exception");

        doubles::LogCapture log;
        loadModule("game.so");
        printed();
        log.take();
        if (entry == "establishInterface" || entry == "start") {
            EXPECT_EQ(doubles::libraries_open, 0) << "a module that did not start is not kept";
            // Stop is the counterpart of a start that completed, so a module whose start or
            // establishInterface threw is released without it.
            EXPECT_EQ(std::count(fake::calls.begin(), fake::calls.end(), "stop"), 0) << "nor stopped";
            EXPECT_EQ(command_registry.count("modcmd"), 0u);
            EXPECT_EQ(keyboard_hook, consoleKeyHandler);
            EXPECT_EQ(mouse_hook, cameraMouseHandler);
            continue;
        }
        // Twice: an entry called every frame is reported once a load.
        for (int i = 0; i < 2; ++i) {
            consoleExecute("modcmd");
            callModule(module_host.module_interface.tick);
            callModule(module_host.module_interface.frame);
            const DIDEVICEOBJECTDATA key{30, 0x80, 0, 0, 0};
            callModule(keyboard_hook, &key);
        }
        // All entries are called in each of the two passes, but just the one named by the case
        // throws. A command is run on request and is reported both times, giving two lines; tick,
        // frame and the keyboard hook give one line for two throws.
        const Lines reports = entry == "command" ? Lines{report, report} : Lines{report};
        if (entry != "stop") {
            EXPECT_EQ(printed(), reports);
            EXPECT_EQ(log.take(), reports);
            EXPECT_EQ(doubles::libraries_open, 1) << "the module stays loaded";
            // The result still tells the caller that the entry threw, even when the report is held
            // back as a repeat.
            EXPECT_EQ(callModule(module_host.module_interface.tick), entry != "tick")
                << "false when the entry threw";
        }
        unloadModule();
        EXPECT_EQ(doubles::libraries_open, 0);
        if (entry == "stop") {
            // The throw from stop is reported first and the release goes ahead regardless, so a
            // faulty stop cannot keep its library open.
            EXPECT_EQ(printed(), (Lines{report, "Released /mods/game.so"}));
        }
        printed();
    }
}

TEST_F(Modules, AModuleThatThrowsInStartIsReleasedWithItsMessages) {
    fake::on_start = [] {
        fake::host.consolePrint("starting");
        throw std::runtime_error("no level file");
    };
    doubles::LogCapture log;
    // The module is already released when this returns true, so the result alone does not tell a
    // caller that a module is now running.
    EXPECT_TRUE(loadModule("game.so")) << "the library loaded; its start is what failed";
    const std::string report = "/mods/game.so: start threw an exception: no level file";
    EXPECT_EQ(module_host.first_module_throw, report);
    // The loaded line is printed before start is called, so it appears even though start then
    // fails. The module's own text follows, then the report, then the release.
    EXPECT_EQ(printed(), (Lines{"There is currently no library loaded", "game.so loaded", "starting", report,
                                "Released /mods/game.so"}));
    // The log leaves out the ordinary lines and has one the console lacks, "game.so failed to
    // start!".
    EXPECT_EQ(log.take(), (Lines{report, "game.so failed to start!", "Released /mods/game.so"}));
    EXPECT_EQ(doubles::libraries_released, (Lines{"/mods/game.so"}));
    // The next load is an ordinary one; the first throw stays the run's.
    fake::on_start = nullptr;
    EXPECT_TRUE(loadModule("game.so"));
    EXPECT_EQ(printed(), (Lines{"There is currently no library loaded", "game.so loaded"}));
    EXPECT_EQ(module_host.first_module_throw, report);
}

// Null texts and storage from a module: taken as empty, or refused with a line
// naming the entry; nothing reaches a host routine that cannot take it.
TEST_F(Modules, NullPointersFromTheModule) {
    loadModule("game.so");
    printed();
    const HostServices& t = fake::host;
    // One call through the table with a null argument, and the exact console lines it must cause.
    // An expected {""} is one empty line; an expected {} means nothing is printed.
    struct NullCase {
        const char* name;
        std::function<void()> call;
        Lines printed;
    };
    // The name is checked before the storage: registerBool with both null complains about the
    // name. Calls that merely look something up or remove it, such as unregisterCommand or
    // selectLayer, take null as a name that does not exist and stay silent.
    const NullCase cases[] = {
        {"consolePrint", [&] { t.consolePrint(nullptr); }, {""}},
        {"consoleExecute", [&] { t.consoleExecute(nullptr); }, {}},
        {"registerCommand",
         [&] { t.registerCommand(nullptr, fake::command); },
         {"registerCommand: no name given"}},
        {"unregisterCommand", [&] { t.unregisterCommand(nullptr); }, {}},
        {"registerBool name", [&] { t.registerBool(nullptr, nullptr); }, {"registerBool: no name given"}},
        {"registerBool storage",
         [&] { t.registerBool("modbool", nullptr); },
         {"registerBool: no storage given for modbool"}},
        {"registerShort storage",
         [&] { t.registerShort("modshort", nullptr); },
         {"registerShort: no storage given for modshort"}},
        {"registerInt name", [&] { t.registerInt(nullptr, &fake::storage); }, {"registerInt: no name given"}},
        {"registerFloat storage",
         [&] { t.registerFloat("modfloat", nullptr); },
         {"registerFloat: no storage given for modfloat"}},
        {"registerString storage",
         [&] { t.registerString("modstring", nullptr); },
         {"registerString: no storage given for modstring"}},
        {"unregisterVariable", [&] { t.unregisterVariable(nullptr); }, {}},
        {"playFile", [&] { t.playFile(nullptr); }, {"playFile: no file name given"}},
        {"loadAudioFile",
         [&] { EXPECT_FALSE(t.loadAudioFile(nullptr)); },
         {"loadAudioFile: no file name given"}},
        {"playSound", [&] { t.playSound(nullptr); }, {"playSound: no file name given"}},
        {"playSong", [&] { t.playSong(nullptr); }, {"playSong: no file name given"}},
        {"drawText", [&] { t.drawText(nullptr, 10, 10, 0xFFFFFFFF); }, {}},
        {"createLayer", [&] { t.createLayer(nullptr, 0, 0, 1, 1, 0, 1); }, {"createLayer: no name given"}},
        {"selectLayer", [&] { t.selectLayer(nullptr); }, {}},
        {"destroyLayer", [&] { t.destroyLayer(nullptr); }, {}},
    };
    // Taken before the calls and compared after all of them, so a refused registration that still
    // left an entry with an empty name would be noticed.
    const auto commands = command_registry;
    const size_t variables = variable_registry.size();
    const size_t layer_count = layers.size();
    for (const NullCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_EQ(printed(), c.printed);
    }
    EXPECT_EQ(command_registry, commands);
    EXPECT_EQ(variable_registry.size(), variables);
    EXPECT_EQ(layers.size(), layer_count);
    EXPECT_TRUE(module_registrations.commands.empty());
    EXPECT_TRUE(module_registrations.variables.empty());
}

// A module that loads itself in its start: each load's request waits for the
// next frame instead of being carried out in the same run of requests, forever.
TEST_F(Modules, AModuleThatLoadsItselfInStartReloadsOnceAFrame) {
    // The first start's request is carried out as soon as that start has returned, which gives the
    // second start. That one runs while requests are being worked off, so its own request is moved
    // to the next frame and loadModule can return with the count at 2.
    int starts = 0;
    fake::on_start = [&] {
        // A bound, so that a host that never stops fails here instead of hanging.
        if (++starts < 100)
            fake::host.consoleExecute("load game.so");
    };
    loadModule("game.so");
    EXPECT_EQ(starts, 2) << "the load asked for by the first start, then the frame waits";
    ASSERT_EQ(module_host.next_frame_requests.size(), 1u);
    EXPECT_TRUE(module_host.requests.empty());
    for (int frame = 1; frame <= 3; ++frame) {
        runNextFrameModuleRequests();
        // One reload per frame: the count goes 3, 4, 5 over the three rounds. Each of these starts
        // asks again, and that request waits for the following round.
        EXPECT_EQ(starts, 2 + frame);
    }
    EXPECT_EQ(doubles::libraries_open, 1);
    // Inside module code the frame's requests wait on.
    fake::on_tick = [] { runNextFrameModuleRequests(); };
    callModule(module_host.module_interface.tick);
    EXPECT_EQ(starts, 5);
    // With no hook, the reload still waiting is the last: its start asks for nothing and the queue
    // ends empty, as TearDown requires.
    fake::on_start = nullptr;
    runNextFrameModuleRequests();
    EXPECT_TRUE(module_host.next_frame_requests.empty());
}

TEST_F(Modules, ModulesThatLoadEachOtherInTurnSwitchOnceAFrame) {
    fake::on_start = [] {
        // Both modules share this hook, so the last library loaded tells which of them is
        // starting. This relies on the double noting a load before the module's start is called.
        const bool game = doubles::libraries_loaded.back() == "game.so";
        fake::host.consoleExecute("unload");
        fake::host.consoleExecute(game ? "load other.so" : "load game.so");
    };
    loadModule("game.so");
    // The first start's pair, unload and load other.so, is carried out within loadModule. The pair
    // asked for by other.so waits, so the list stops at two names.
    EXPECT_EQ(doubles::libraries_loaded, (Lines{"game.so", "other.so"}));
    runNextFrameModuleRequests();
    EXPECT_EQ(doubles::libraries_loaded, (Lines{"game.so", "other.so", "game.so"}));
    fake::on_start = nullptr;
    // The waiting pair is carried out as one turn: the unload releases game.so and the load opens
    // other.so, whose start now asks for nothing.
    runNextFrameModuleRequests();
    EXPECT_EQ(doubles::libraries_open, 1);
}

// The functions through which a C module reads a command's words and keeps a
// String variable; null lists and strings read as empty.
TEST(ModuleStrings, WordsAndStringsThroughTheExportedFunctions) {
    const ArgList words{"first", "", "third word"};
    EXPECT_EQ(orvenArgCount(&words), 3u);
    EXPECT_STREQ(orvenArgText(&words, 0), "first");
    EXPECT_STREQ(orvenArgText(&words, 1), "");
    EXPECT_STREQ(orvenArgText(&words, 2), "third word");
    // Past the last word the result is null, while an empty word, as at index 1, gives "". A
    // caller can therefore tell the end of the list from an empty argument.
    EXPECT_EQ(orvenArgText(&words, 3), nullptr);
    EXPECT_EQ(orvenArgCount(nullptr), 0u);
    EXPECT_EQ(orvenArgText(nullptr, 0), nullptr);

    String* string = orvenStringCreate("made");
    EXPECT_EQ(*string, "made");
    orvenStringAssign(string, "assigned, longer than a short string's buffer");
    EXPECT_STREQ(orvenStringText(string), "assigned, longer than a short string's buffer");
    orvenStringAssign(string, nullptr);
    EXPECT_STREQ(orvenStringText(string), "");
    // A string from orvenStringCreate is given back through orvenStringDestroy, so it is freed by
    // the same side that allocated it. A module built with another runtime must not delete it
    // itself.
    orvenStringDestroy(string);
    string = orvenStringCreate(nullptr);
    EXPECT_EQ(*string, "");
    orvenStringDestroy(string);
    EXPECT_STREQ(orvenStringText(nullptr), "");
    // Neither call returns anything to check; the test passes if both come back without touching
    // the null pointer.
    orvenStringAssign(nullptr, "nowhere");
    orvenStringDestroy(nullptr);
}

} // namespace
