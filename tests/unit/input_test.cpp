// The input devices against the input double: creation and release with their
// log lines, acquisition, the buffered reads into the handler slots; and the
// SDL backend's scan-code table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/commands.h"
#include "console/focus.h"
#include "doubles/input_double.h"
#include "doubles/library_double.h"
#include "doubles/log_capture.h"
#include "doubles/platform_doubles.h"
#include "graphics/camera.h"
#include "input/keyboard_mouse.h"
#include "modules/module_host.h"
#include "platform/sdl/keys.h"
#include "text/line_editor.h"

namespace {

using Lines = std::vector<std::string>;

// One event as a handler received it. The letter names the handler that stored it, so a test can
// tell who was called as well as with what. The defaulted comparison lets whole vectors be
// compared in a single check.
struct Seen {
    char device; // 'k' or 'm'
    uint32_t offset;
    uint32_t data;
    bool operator==(const Seen&) const = default;
};
// The handlers are plain functions without an object of their own, so what they receive goes into
// this shared record. SetUp empties it, and tests that read twice clear it in between.
std::vector<Seen> seen;
void keyboardHandler(const DIDEVICEOBJECTDATA* e) {
    seen.push_back(Seen{'k', e->dwOfs, e->dwData});
}
void mouseHandler(const DIDEVICEOBJECTDATA* e) {
    seen.push_back(Seen{'m', e->dwOfs, e->dwData});
}
// Differs from keyboardHandler in its letter, which shows who got an event after the slot has
// changed hands.
void otherKeyboardHandler(const DIDEVICEOBJECTDATA* e) {
    seen.push_back(Seen{'o', e->dwOfs, e->dwData});
}
// Hands the keyboard over on its first event, as F12 in the console does.
void handingOverHandler(const DIDEVICEOBJECTDATA* e) {
    seen.push_back(Seen{'h', e->dwOfs, e->dwData});
    // The slot changes while readInput is still handing out events. The current event is already
    // recorded as 'h'; the next one belongs to the new handler.
    keyboard_hook = otherKeyboardHandler;
}

// The mouse slot as the program starts, read before any test moves it: its
// constant initialisation comes before this dynamic one.
const InputRoutine mouse_slot_at_start = mouse_hook;

// Starts a test with no devices, a recording handler in both slots and an empty record. The
// devices and the slots are globals, so without this one test's state would reach the next.
class Input : public ::testing::Test {
protected:
    void SetUp() override {
        doubles::reset();
        doubles::resetInput();
        // This overwrites the pointers without releasing what they point to, so the objects of an
        // earlier round must have been destroyed by then.
        input_devices = InputDevices{};
        keyboard_hook = keyboardHandler;
        mouse_hook = mouseHandler;
        seen.clear();
    }
    void TearDown() override {
        // One remaining pointer is enough to need the cleanup: with the mouse missing, for
        // instance, the keyboard and the input system still exist. A test that has destroyed them
        // itself is left with three null pointers and skips it.
        if (input_devices.keyboard != nullptr || input_devices.mouse != nullptr ||
            input_devices.direct_input != nullptr)
            destroyDirectInput();
    }
    // Taking the lines also empties the capture, so a check sees what was logged since the
    // previous take.
    Lines newLog() { return log.take(); }
    doubles::LogCapture log;
};

TEST_F(Input, CreateSetsUpBothDevicesInOrderAndAcquires) {
    createDirectInput();
    EXPECT_EQ(newLog(), (Lines{"createDirectInput()", "createDirectInput: DirectInput8Create()",
                               "createDirectInput: CreateDevice(keyboard)",
                               "createDirectInput: CreateDevice(mouse)", "inputAquire: Acquiring input"}));
    // The order matters as much as the calls: format, cooperative level and buffer size are set on
    // both devices before either is acquired, and the mouse is captured last, once both
    // acquisitions have succeeded.
    EXPECT_EQ(doubles::input_calls,
              (Lines{"createInputSystem", "createInputDevice(keyboard)", "createInputDevice(mouse)",
                     "setInputDataFormat(keyboard)", "setInputDataFormat(mouse)",
                     "setInputCooperativeLevel(keyboard, 6)", "setInputCooperativeLevel(mouse, 5)",
                     "setInputBufferSize(keyboard, 128)", "setInputBufferSize(mouse, 128)",
                     "acquire(keyboard)", "acquire(mouse)", "captureMouse"}));
    EXPECT_TRUE(input_devices.input_acquired);
    EXPECT_TRUE(doubles::mouse_captured);
}

TEST_F(Input, DestroyLogsEveryReleaseEvenOfMissingObjects) {
    doubles::mouse_available = false;
    createDirectInput();
    EXPECT_FALSE(input_devices.input_acquired);
    log.take();
    // Drops the calls made during creation, so that the list below holds those of the destruction
    // alone.
    doubles::input_calls.clear();
    destroyDirectInput();
    // Input was never acquired, so there is no "Unacquiring" line.
    EXPECT_EQ(newLog(),
              (Lines{"destroyDirectInput()", "destroyDirectInput: keyboard->Release()",
                     "destroyDirectInput: mouse->Release()", "destroyDirectInput: direct_input->Release()"}));
    // The log above names the mouse, but no release(mouse) stands here: the line is written
    // whether or not there is an object to release.
    EXPECT_EQ(doubles::input_calls, (Lines{"release(keyboard)", "releaseInputSystem"}));
    EXPECT_EQ(input_devices.keyboard, nullptr);
    EXPECT_EQ(input_devices.direct_input, nullptr);
}

TEST_F(Input, DestroyReleasesInput) {
    createDirectInput();
    log.take();
    doubles::input_calls.clear();
    destroyDirectInput();
    EXPECT_EQ(newLog(),
              (Lines{"destroyDirectInput()", "inputAquire: Unacquiring input",
                     "destroyDirectInput: keyboard->Release()", "destroyDirectInput: mouse->Release()",
                     "destroyDirectInput: direct_input->Release()"}));
    // Input is given up before the objects go: both devices are unacquired and the mouse capture
    // ended while the devices still exist, then the devices are released, and the system that
    // created them comes last.
    EXPECT_EQ(doubles::input_calls, (Lines{"unacquire(keyboard)", "unacquire(mouse)", "releaseMouseCapture",
                                           "release(keyboard)", "release(mouse)", "releaseInputSystem"}));
    EXPECT_FALSE(input_devices.input_acquired);
}

// Walks one pair of devices through the acquisition states in sequence. The steps build on each
// other, so moving one changes what the following ones start from.
TEST_F(Input, AcquireStateTable) {
    createDirectInput();
    log.take();
    doubles::input_calls.clear();
    inputAquire(true); // already acquired: nothing, no line
    EXPECT_TRUE(newLog().empty());
    EXPECT_TRUE(doubles::input_calls.empty());
    inputAquire(false);
    inputAquire(false); // already released
    // Two calls with false leave one line: the second finds input_acquired already false and does
    // nothing.
    EXPECT_EQ(newLog(), Lines{"inputAquire: Unacquiring input"});
    EXPECT_FALSE(input_devices.input_acquired);
    EXPECT_FALSE(doubles::mouse_captured);

    // The mouse cannot be had: the keyboard stays acquired, input does not.
    doubles::mouse_double->acquire_fails = true;
    log.take();
    doubles::input_calls.clear();
    inputAquire(true);
    EXPECT_FALSE(input_devices.input_acquired);
    EXPECT_TRUE(doubles::keyboard_double->acquired);
    EXPECT_FALSE(doubles::mouse_captured);
    // No unacquire(keyboard) and no captureMouse follow the failed mouse. Since input_acquired
    // stays false, the next inputAquire(true) starts over with the keyboard even though it is
    // still held.
    EXPECT_EQ(doubles::input_calls, (Lines{"acquire(keyboard)", "acquire(mouse)"}));

    // The keyboard cannot be had: the mouse is not tried.
    doubles::keyboard_double->acquire_fails = true;
    doubles::input_calls.clear();
    inputAquire(true);
    EXPECT_EQ(doubles::input_calls, Lines{"acquire(keyboard)"});
    // Both failed attempts since the last take left their line, so it reports the attempt and not
    // its success.
    EXPECT_EQ(newLog(), (Lines{"inputAquire: Acquiring input", "inputAquire: Acquiring input"}));

    doubles::keyboard_double->acquire_fails = doubles::mouse_double->acquire_fails = false;
    // With both devices available again the same call succeeds; the earlier failures leave nothing
    // behind that has to be reset first.
    inputAquire(true);
    EXPECT_TRUE(input_devices.input_acquired);
    EXPECT_TRUE(doubles::mouse_captured);
}

TEST_F(Input, WithoutADeviceNothingIsAcquiredOrRead) {
    for (const bool keyboard_missing : {true, false}) {
        // The framework runs SetUp once per test, so the second round calls it by hand to get its
        // own clean devices, slots and record.
        SetUp();
        (keyboard_missing ? doubles::keyboard_available : doubles::mouse_available) = false;
        createDirectInput();
        log.take();
        doubles::input_calls.clear();
        inputAquire(true);
        readInput();
        EXPECT_FALSE(input_devices.input_acquired);
        EXPECT_TRUE(doubles::input_calls.empty());
        EXPECT_TRUE(newLog().empty()); // no device, no acquisition line
        EXPECT_TRUE(seen.empty());
        // Has to come before the next round's SetUp, which would overwrite the remaining pointers
        // and lose the objects.
        destroyDirectInput();
    }
}

TEST_F(Input, KeyboardThenMouseWhateverTheOrderOfArrival) {
    createDirectInput();
    // Event data is unsigned, so a movement of -5 travels as 4294967291 and must arrive with the
    // same bits. The four events are queued alternately: mouse, key, mouse, key.
    doubles::queueInput(doubles::mouse_double, DIMOFS_X, static_cast<uint32_t>(-5));
    doubles::queueInput(doubles::keyboard_double, DIK_A, 0x80);
    doubles::queueInput(doubles::mouse_double, DIMOFS_BUTTON0 + 1, 0x80);
    doubles::queueInput(doubles::keyboard_double, DIK_A, 0x00);
    readInput();
    // Both key events come first although a mouse event was queued before them; within one device
    // the order of arrival is kept.
    EXPECT_EQ(seen, (std::vector<Seen>{{'k', DIK_A, 0x80},
                                       {'k', DIK_A, 0x00},
                                       {'m', DIMOFS_X, static_cast<uint32_t>(-5)},
                                       {'m', DIMOFS_BUTTON0 + 1, 0x80}}));
    seen.clear();
    doubles::input_calls.clear();
    readInput(); // nothing buffered: no handler is called
    EXPECT_TRUE(seen.empty());
    // An empty read still asks both devices once, each for up to 128 events.
    EXPECT_EQ(doubles::input_calls, (Lines{"read(keyboard, 128)", "read(mouse, 128)"}));
}

TEST_F(Input, AtMost128AReadAndTheDeviceKeepsNoMore) {
    createDirectInput();
    // As i stays below 256, the offset is simply the number of the event: 0 for the first queued,
    // 199 for the last.
    for (uint32_t i = 0; i < 200; ++i)
        doubles::queueInput(doubles::keyboard_double, i % 256, 0x80);
    readInput();
    ASSERT_EQ(seen.size(), 128u);
    EXPECT_EQ(seen.front().offset, 0u);
    EXPECT_EQ(seen.back().offset, 127u); // the oldest kept, the rest dropped
    seen.clear();
    // The 72 events beyond the first 128 were lost when the buffer was full. They do not wait for
    // a second read.
    readInput();
    EXPECT_TRUE(seen.empty());
}

TEST_F(Input, TheSlotIsReadAfreshForEveryEvent) {
    createDirectInput();
    keyboard_hook = handingOverHandler;
    // Gives two releases of F12, with data 0, followed by a press of B, with data 0x80.
    for (uint32_t key : {DIK_F12, DIK_F12, DIK_B})
        doubles::queueInput(doubles::keyboard_double, key, key == DIK_B ? 0x80 : 0);
    readInput();
    // The first F12 reaches the old handler, which swaps the slot; the second F12 and B reach the
    // new one. Had readInput fetched the slot once before its loop, all three would be marked 'h'.
    EXPECT_EQ(seen, (std::vector<Seen>{{'h', DIK_F12, 0}, {'o', DIK_F12, 0}, {'o', DIK_B, 0x80}}));
}

TEST_F(Input, AnEmptySlotDropsTheEvents) {
    createDirectInput();
    keyboard_hook = nullptr;
    doubles::queueInput(doubles::keyboard_double, DIK_A, 0x80);
    doubles::queueInput(doubles::mouse_double, DIMOFS_Y, 3);
    readInput();
    // An empty keyboard slot does not stop the read: the key is taken from the device and dropped,
    // and the mouse event is still delivered.
    EXPECT_EQ(seen, (std::vector<Seen>{{'m', DIMOFS_Y, 3}}));
    keyboard_hook = keyboardHandler;
    readInput();
    EXPECT_EQ(seen.size(), 1u); // the dropped key does not come back
}

TEST(InputSlots, TheMouseSlotStartsWithTheCamerasHandler) {
    // Compares the copy taken at the start, because the fixture's SetUp puts a recorder into
    // mouse_hook and the slot itself may no longer hold its first value here.
    EXPECT_EQ(mouse_slot_at_start, cameraMouseHandler);
}

TEST_F(Input, AReadRetriesAcquisitionAndReadsNothingWithoutIt) {
    createDirectInput();
    // The key is queued while the keyboard is held and has to outlast both the release below and
    // the failed reads.
    doubles::queueInput(doubles::keyboard_double, DIK_A, 0x80);
    inputAquire(false);
    doubles::mouse_double->acquire_fails = true;
    log.take();
    readInput();
    // Each of the two reads tried again, and neither read: the mouse failing
    // holds back the keyboard too.
    EXPECT_EQ(newLog(), (Lines{"inputAquire: Acquiring input", "inputAquire: Acquiring input"}));
    EXPECT_TRUE(seen.empty());
    doubles::mouse_double->acquire_fails = false;
    readInput();
    // Once the mouse can be had, the read acquires both devices by itself and delivers the key
    // queued at the beginning.
    EXPECT_EQ(seen, (std::vector<Seen>{{'k', DIK_A, 0x80}}));
}

// A module whose keyboard handler records the keys and, on F1, asks for its
// own unload.
HostServices keyboard_module_host;
// The entry point the fake library offers. It copies the services because the handler needs them
// long after this call; the handler captures nothing, so that it converts to a plain function
// pointer, and must reach them through a global.
ModuleInterface establishKeyboardModule(HostServices* services) {
    keyboard_module_host = *services;
    ModuleInterface module{};
    module.keyboardHook = [](const DIDEVICEOBJECTDATA* e) {
        seen.push_back(Seen{'M', e->dwOfs, e->dwData});
        // The high bit of the data marks a press, so letting go of F1 does not ask for an unload
        // again.
        if (e->dwOfs == DIK_F1 && (e->dwData & 0x80) != 0)
            keyboard_module_host.consoleExecute("unload");
        // Written after the unload was asked for, so this entry proves that the handler still ran
        // to its end. Its data field carries the call depth instead of the key state.
        seen.push_back(Seen{'M', e->dwOfs, static_cast<uint32_t>(module_host.call_depth)});
    };
    return module;
}

TEST_F(Input, AModuleUnloadingItselfFromItsHandlerHandsTheRestOfTheReadToTheConsole) {
    doubles::resetLibraries();
    doubles::fake_libraries["keys.so"] = doubles::FakeLibrary{"/m/keys.so", establishKeyboardModule, {}};
    // The handler asks for the unload by command name, so the name has to be registered before F1
    // is read.
    registerCommand("unload", unloadCommand);
    openConsole();
    loadModule("keys.so");
    // Loading the module put its handler into the slot, over the one the slot held before.
    ASSERT_EQ(keyboard_hook, module_host.module_interface.keyboardHook);
    createDirectInput();
    for (uint32_t key : {DIK_A, DIK_F1, DIK_B})
        doubles::queueInput(doubles::keyboard_double, key, 0x80);
    readInput();
    // The handler ran to its end one level deep, the unload came after it, and
    // B went to the console, whose editor now holds it.
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {'M', DIK_A, 0x80}, {'M', DIK_A, 1}, {'M', DIK_F1, 0x80}, {'M', DIK_F1, 1}}));
    EXPECT_EQ(doubles::libraries_released, std::vector<std::string>{"/m/keys.so"});
    EXPECT_EQ(keyboard_hook, consoleKeyHandler);
    EXPECT_EQ(console_editor.getText(), "b");
    EXPECT_EQ(module_host.call_depth, 0);
    // The registry and the console's editor are globals; the command and the typed b would
    // otherwise carry over into later tests.
    command_registry.clear();
    console_editor = OVLineEditorBasic();
}

// The scan-code table of the SDL backend.

TEST(ScanCodes, UsKeyboardKeypadAndExtendedKeys) {
    // The expected codes are written as numbers, independent of the DIK constants. Extended keys
    // lie 128 above the key that shares their base code: Enter is 28 and keypad Enter 156, left
    // Ctrl 29 and right Ctrl 157, keypad 7 is 71 and Home 199.
    const struct {
        SDL_Scancode scancode;
        uint32_t dik;
    } keys[] = {
        {SDL_SCANCODE_ESCAPE, 1},
        {SDL_SCANCODE_1, 2},
        {SDL_SCANCODE_0, 11},
        {SDL_SCANCODE_MINUS, 12},
        {SDL_SCANCODE_EQUALS, 13},
        {SDL_SCANCODE_BACKSPACE, 14},
        {SDL_SCANCODE_TAB, 15},
        {SDL_SCANCODE_Q, 16},
        {SDL_SCANCODE_P, 25},
        {SDL_SCANCODE_LEFTBRACKET, 26},
        {SDL_SCANCODE_RIGHTBRACKET, 27},
        {SDL_SCANCODE_RETURN, 28},
        {SDL_SCANCODE_LCTRL, 29},
        {SDL_SCANCODE_A, 30},
        {SDL_SCANCODE_L, 38},
        {SDL_SCANCODE_SEMICOLON, 39},
        {SDL_SCANCODE_APOSTROPHE, 40},
        {SDL_SCANCODE_GRAVE, 41},
        {SDL_SCANCODE_LSHIFT, 42},
        {SDL_SCANCODE_BACKSLASH, 43},
        {SDL_SCANCODE_Z, 44},
        {SDL_SCANCODE_M, 50},
        {SDL_SCANCODE_COMMA, 51},
        {SDL_SCANCODE_PERIOD, 52},
        {SDL_SCANCODE_SLASH, 53},
        {SDL_SCANCODE_RSHIFT, 54},
        {SDL_SCANCODE_KP_MULTIPLY, 55},
        {SDL_SCANCODE_LALT, 56},
        {SDL_SCANCODE_SPACE, 57},
        {SDL_SCANCODE_CAPSLOCK, 58},
        {SDL_SCANCODE_F1, 59},
        {SDL_SCANCODE_F10, 68},
        {SDL_SCANCODE_NUMLOCKCLEAR, 69},
        {SDL_SCANCODE_SCROLLLOCK, 70},
        {SDL_SCANCODE_KP_7, 71},
        {SDL_SCANCODE_KP_8, 72},
        {SDL_SCANCODE_KP_9, 73},
        {SDL_SCANCODE_KP_MINUS, 74},
        {SDL_SCANCODE_KP_4, 75},
        {SDL_SCANCODE_KP_5, 76},
        {SDL_SCANCODE_KP_6, 77},
        {SDL_SCANCODE_KP_PLUS, 78},
        {SDL_SCANCODE_KP_1, 79},
        {SDL_SCANCODE_KP_2, 80},
        {SDL_SCANCODE_KP_3, 81},
        {SDL_SCANCODE_KP_0, 82},
        {SDL_SCANCODE_KP_PERIOD, 83},
        {SDL_SCANCODE_F11, 87},
        {SDL_SCANCODE_F12, 88},
        {SDL_SCANCODE_KP_ENTER, 156},
        {SDL_SCANCODE_RCTRL, 157},
        {SDL_SCANCODE_KP_DIVIDE, 181},
        {SDL_SCANCODE_PRINTSCREEN, 183},
        {SDL_SCANCODE_RALT, 184},
        {SDL_SCANCODE_PAUSE, 197},
        {SDL_SCANCODE_HOME, 199},
        {SDL_SCANCODE_UP, 200},
        {SDL_SCANCODE_PAGEUP, 201},
        {SDL_SCANCODE_LEFT, 203},
        {SDL_SCANCODE_RIGHT, 205},
        {SDL_SCANCODE_END, 207},
        {SDL_SCANCODE_DOWN, 208},
        {SDL_SCANCODE_PAGEDOWN, 209},
        {SDL_SCANCODE_INSERT, 210},
        {SDL_SCANCODE_DELETE, 211},
        {SDL_SCANCODE_LGUI, 219},
        {SDL_SCANCODE_RGUI, 220},
        {SDL_SCANCODE_APPLICATION, 221},
    };
    for (const auto& key : keys)
        EXPECT_EQ(sdl::directInputKey(key.scancode), key.dik) << SDL_GetScancodeName(key.scancode);
}

TEST(ScanCodes, EveryKeyOfTheMainBlockAndKeypadHasItsOwnCode) {
    // The 101-key layout: every position maps, and no two positions share a
    // code (apart from the ISO key that stands where backslash is, and the two
    // names of Print Screen).
    std::set<uint32_t> codes;
    // Counts the positions checked, so that a loop covering fewer than intended fails at the end.
    // The set of codes serves both loops, which also tests the modifiers against the main block.
    int mapped = 0;
    for (int s = SDL_SCANCODE_A; s <= SDL_SCANCODE_KP_PERIOD; ++s) {
        const uint32_t dik = sdl::directInputKey(static_cast<SDL_Scancode>(s));
        if (s == SDL_SCANCODE_NONUSHASH) {
            EXPECT_EQ(dik, DIK_BACKSLASH);
            // Skipped because backslash has already put this code into the set, and a second
            // insert would be reported as a clash.
            continue;
        }
        EXPECT_NE(dik, 0u) << SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
        EXPECT_TRUE(codes.insert(dik).second) << SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
        ++mapped;
    }
    for (int s = SDL_SCANCODE_LCTRL; s <= SDL_SCANCODE_RGUI; ++s) {
        const uint32_t dik = sdl::directInputKey(static_cast<SDL_Scancode>(s));
        EXPECT_NE(dik, 0u) << SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
        EXPECT_TRUE(codes.insert(dik).second) << SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
        ++mapped;
    }
    // From A to the keypad period there are 96 positions, 95 without the skipped one; left Ctrl to
    // right GUI adds 8.
    EXPECT_EQ(mapped, 95 + 8);
}

// Zero is the answer for a position without a code, which is why the test above demands a code
// other than 0. The last two values lie just past the end and just before the start of SDL's range
// and must get the same answer.
TEST(ScanCodes, UnknownPositionsHaveNoCode) {
    EXPECT_EQ(sdl::directInputKey(SDL_SCANCODE_UNKNOWN), 0u);
    EXPECT_EQ(sdl::directInputKey(SDL_SCANCODE_F24), 0u);
    EXPECT_EQ(sdl::directInputKey(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES)), 0u);
    EXPECT_EQ(sdl::directInputKey(static_cast<SDL_Scancode>(-1)), 0u);
}

} // namespace
