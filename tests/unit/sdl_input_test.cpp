// The keyboard and mouse sources on SDL itself: events queued as SDL would get
// them from the window system, pumped by the real message queue, read back as
// records. SDL runs with its offscreen driver, where the one window has the
// focus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include <SDL.h>

#include "platform/input_devices.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_window.h"
#include "platform/system.h"
#include "platform/window_system.h"

namespace {

// Answers every message with 0: the tests look at what the devices record, not at what the window
// is told.
intptr_t quietProc(WindowHandle, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

// Leaves out the time stamp and sequence number, which differ from run to run, so whole lists of
// records can be compared with EXPECT_EQ.
struct Record {
    uint32_t offset;
    uint32_t data;
    bool operator==(const Record&) const = default;
};

// One window serves the whole suite, while the input system and its two devices are made anew for
// each test, so no buffered record passes from one test to another.
class SdlInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // SDL reads this variable when its video starts, so it has to be set before the platform
        // is initialised. The 1 overrides a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        platform::initialise();
        ASSERT_TRUE(platform::registerWindowClass("ORVEN", quietProc));
        window = platform::createWindow("ORVEN", "ORVEN input", 0, 0, 64, 48);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    // SDL stays up until the process ends: taking it down would unload the GL
    // libraries its window loaded, and the leak checker could no longer tell
    // their one-time allocations by library.

    void SetUp() override {
        system = platform::createInputSystem(nullptr);
        ASSERT_NE(system, nullptr);
        keyboard = make(InputDeviceKind::keyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
        mouse = make(InputDeviceKind::mouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    }
    void TearDown() override {
        // Events a test left queued are delivered first; the focus loss then lets go of any key or
        // button they left down. The other order could leave a late press held.
        pump();
        sdl::inputFocusLost(); // nothing held over into the next test

        // The devices go before the system that created them.
        platform::releaseInputDevice(keyboard);
        platform::releaseInputDevice(mouse);
        platform::releaseInputSystem(system);
    }
    // The order matters: acquiring is refused without a data format, and the buffer size is
    // refused once acquired. The checks are EXPECT ones because gtest's ASSERT macros need a
    // function returning void.
    InputDevice make(InputDeviceKind kind, uint32_t flags, uint32_t size = 128, bool acquire = true) {
        InputDevice device = platform::createInputDevice(system, kind);
        EXPECT_NE(device, nullptr);
        EXPECT_TRUE(platform::setInputDataFormat(device));
        EXPECT_TRUE(platform::setInputCooperativeLevel(device, window, flags));
        EXPECT_TRUE(platform::setInputBufferSize(device, size));
        if (acquire) {
            EXPECT_TRUE(platform::acquireInputDevice(device));
        }
        return device;
    }
    // Hands what SDL queued to the devices, as each look at the message queue does.
    static void pump() {
        // Runs until the queue reports nothing more, so everything pushed so far has reached the
        // devices before a read.
        while (platform::peekMessage())
            platform::getMessage();
    }
    // Pumps first, so a test can push events and read at once. The count limits how many records
    // one call takes; those beyond it stay in the device for the next.
    static std::vector<Record> read(InputDevice device, int count = 1000) {
        pump();
        std::vector<DIDEVICEOBJECTDATA> buffer(static_cast<size_t>(count));
        const int n = platform::readInputDevice(device, buffer.data(), count);
        std::vector<Record> records;
        for (int i = 0; i < n; ++i)
            records.push_back(
                Record{buffer[static_cast<size_t>(i)].dwOfs, buffer[static_cast<size_t>(i)].dwData});
        return records;
    }
    // Keeps the stamps and sequence numbers that read() drops; the buffer is cut down to the
    // number of records returned.
    static std::vector<DIDEVICEOBJECTDATA> readWhole(InputDevice device) {
        pump();
        std::vector<DIDEVICEOBJECTDATA> buffer(128);
        buffer.resize(static_cast<size_t>(platform::readInputDevice(device, buffer.data(), 128)));
        return buffer;
    }
    // Only the scancode identifies the key; the key symbol stays zero, so the tests depend on the
    // key's position and not on a layout.
    static void key(SDL_Scancode scancode, bool down, bool repeat = false) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = scancode;
        // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative number on failure.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    static void motion(int dx, int dy) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        // Only the relative movement is filled in; the absolute position stays at zero.
        event.motion.xrel = dx;
        event.motion.yrel = dy;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    static void wheel(int notches, bool flipped = false) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.y = notches;
        // SDL marks a wheel whose values are reversed with this flag instead of changing the sign
        // itself, so the reader has to turn it round.
        event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    static void button(uint8_t which, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = which;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // Static because SetUpTestSuite is, and because it must outlive the fixture object that gtest
    // makes for each test.
    static WindowHandle window;
    InputSystem system = nullptr;
    InputDevice keyboard = nullptr;
    InputDevice mouse = nullptr;
};
WindowHandle SdlInput::window = nullptr;

TEST_F(SdlInput, KeysAsScanCodesWithTheDownBit) {
    key(SDL_SCANCODE_A, true);
    key(SDL_SCANCODE_A, true, true); // a repeat is no new press
    key(SDL_SCANCODE_A, false);
    key(SDL_SCANCODE_KP_ENTER, true);
    key(SDL_SCANCODE_F24, true); // no scan code: dropped
    key(SDL_SCANCODE_KP_ENTER, false);
    // Six events give four records: the repeat and F24 leave none. A press carries 0x80, a release
    // 0, and the keypad's Enter has a code of its own.
    EXPECT_EQ(read(keyboard), (std::vector<Record>{
                                  {DIK_A, 0x80}, {DIK_A, 0}, {DIK_NUMPADENTER, 0x80}, {DIK_NUMPADENTER, 0}}));
    EXPECT_TRUE(read(mouse).empty());
}

TEST_F(SdlInput, MouseAxesAndButtons) {
    motion(5, -3);
    motion(0, 7); // no X movement, no X record
    wheel(1);
    wheel(-2);
    wheel(1, true); // a flipped wheel turned away from the user still counts up
    button(SDL_BUTTON_LEFT, true);
    button(SDL_BUTTON_RIGHT, true);
    button(SDL_BUTTON_MIDDLE, true);
    button(SDL_BUTTON_X2, true);
    button(SDL_BUTTON_RIGHT, false);
    // A motion gives X before Y and skips an axis that did not move. A notch counts 120, so -2
    // gives -240, and the flipped 1 gives -120. Buttons start at 12 with right before middle,
    // unlike SDL's numbering: left 12, right 13, middle 14, X2 16.
    EXPECT_EQ(read(mouse), (std::vector<Record>{{DIMOFS_X, 5},
                                                {DIMOFS_Y, static_cast<uint32_t>(-3)},
                                                {DIMOFS_Y, 7},
                                                {DIMOFS_Z, 120},
                                                {DIMOFS_Z, static_cast<uint32_t>(-240)},
                                                {DIMOFS_Z, static_cast<uint32_t>(-120)},
                                                {12, 0x80},
                                                {13, 0x80},
                                                {14, 0x80},
                                                {16, 0x80},
                                                {13, 0}}));
    EXPECT_TRUE(read(keyboard).empty());
}

// Milliseconds since the system started, as the records' stamps count.
uint32_t systemTicks() {
    timespec now{};
    // CLOCK_BOOTTIME also counts time the machine spent suspended, which CLOCK_MONOTONIC on Linux
    // does not.
    clock_gettime(CLOCK_BOOTTIME, &now);
    // 12 s and 345678901 ns give 12000 + 345 = 12345. The sum is made in 64 bits and then cut to
    // 32, so it wraps round after about 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

TEST_F(SdlInput, RecordsCarryTheSystemTickCountAndOneSequenceNumberAnEvent) {
    const uint32_t before = systemTicks();
    key(SDL_SCANCODE_A, true);
    motion(3, 4); // one event, two records
    motion(1, 0);
    // Taken before anything is pumped, so the stamps are held to the time the events were queued,
    // within the millisecond allowed below.
    const uint32_t after = systemTicks();
    // This read pumps the whole queue, so the mouse records are already waiting when the mouse is
    // read next.
    const std::vector<DIDEVICEOBJECTDATA> keys = readWhole(keyboard);
    const std::vector<DIDEVICEOBJECTDATA> moves = readWhole(mouse);
    ASSERT_EQ(keys.size(), 1u);
    ASSERT_EQ(moves.size(), 3u);
    // moves[1] is left out because it comes from the same event as moves[0].
    for (const DIDEVICEOBJECTDATA& r : {keys[0], moves[0], moves[2]}) {
        // Both clocks count whole milliseconds: a millisecond either way.
        EXPECT_GE(static_cast<int32_t>(r.dwTimeStamp - before), -1) << r.dwTimeStamp << " " << before;
        // The unsigned difference read as signed stays right across the counter's wrap: from
        // 0xFFFFFFFF to 1 is 2, not a huge negative number.
        EXPECT_GE(static_cast<int32_t>(after - r.dwTimeStamp), -1) << r.dwTimeStamp << " " << after;
    }
    // The X and Y records of one motion share a number, which lets a reader put them together
    // again.
    EXPECT_EQ(moves[0].dwSequence, moves[1].dwSequence);
    // The numbers run across both devices, so a key press and a later mouse movement can be put in
    // order.
    EXPECT_GT(moves[0].dwSequence, keys[0].dwSequence);
    EXPECT_GT(moves[2].dwSequence, moves[1].dwSequence);
}

TEST_F(SdlInput, ReadsTakeAtMostTheCountOldestFirst) {
    for (int i = 0; i < 5; ++i)
        motion(i + 1, 0);
    // Records read are gone from the device: the next read starts at the third.
    EXPECT_EQ(read(mouse, 2), (std::vector<Record>{{DIMOFS_X, 1}, {DIMOFS_X, 2}}));
    EXPECT_EQ(read(mouse, 10), (std::vector<Record>{{DIMOFS_X, 3}, {DIMOFS_X, 4}, {DIMOFS_X, 5}}));
    EXPECT_TRUE(read(mouse).empty());
}

TEST_F(SdlInput, AFullBufferKeepsTheOldestAndDropsTheRest) {
    // Nothing is pumped until the read, so all 200 arrive in one go. Each has no Y movement and
    // makes one record; the buffer holds 128, and movements 129 to 200 are lost.
    for (int i = 1; i <= 200; ++i)
        motion(i, 0);
    const std::vector<Record> records = read(mouse);
    ASSERT_EQ(records.size(), 128u);
    EXPECT_EQ(records.front(), (Record{DIMOFS_X, 1}));
    EXPECT_EQ(records.back(), (Record{DIMOFS_X, 128}));
}

TEST_F(SdlInput, NothingIsRecordedWhileUnacquired) {
    platform::unacquireInputDevice(keyboard);
    key(SDL_SCANCODE_B, true);
    // The press has to be delivered while the device is unacquired; left in the queue, it would
    // arrive after the device is acquired again and be recorded.
    pump();
    EXPECT_TRUE(read(keyboard).empty()); // an unacquired device reads nothing
    ASSERT_TRUE(platform::acquireInputDevice(keyboard));
    // Which keys are down is followed even when no device records it. Otherwise this release would
    // look like one without a press, and those are dropped.
    key(SDL_SCANCODE_B, false); // the release of a key seen going down
    EXPECT_EQ(read(keyboard), (std::vector<Record>{{DIK_B, 0}}));
}

TEST_F(SdlInput, RecordsWaitThroughAnUnacquiredSpell) {
    key(SDL_SCANCODE_C, true);
    // Pumped before the device is let go, so the press is already in its buffer.
    pump();
    platform::unacquireInputDevice(keyboard);
    // Reading now returns nothing but does not empty the buffer: the press comes out below, ahead
    // of the release.
    EXPECT_TRUE(read(keyboard).empty());
    ASSERT_TRUE(platform::acquireInputDevice(keyboard));
    key(SDL_SCANCODE_C, false);
    EXPECT_EQ(read(keyboard), (std::vector<Record>{{DIK_C, 0x80}, {DIK_C, 0}}));
}

TEST_F(SdlInput, FocusLossReleasesEverythingStillDown) {
    key(SDL_SCANCODE_LSHIFT, true);
    key(SDL_SCANCODE_D, true);
    // Up again before the focus goes, so the loss must not add a second release for it.
    key(SDL_SCANCODE_D, false);
    button(SDL_BUTTON_RIGHT, true);
    // Delivers the presses while the window still has the focus.
    pump();
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // The event names the fixture's window by its SDL id, as SDL's own focus events do.
    lost.window.windowID = SDL_GetWindowID(sdl::sdlWindow(window));
    ASSERT_EQ(SDL_PushEvent(&lost), 1);
    // The read pumps the focus loss, which adds a release for the shift key after the records
    // already there.
    EXPECT_EQ(read(keyboard),
              (std::vector<Record>{{DIK_LSHIFT, 0x80}, {DIK_D, 0x80}, {DIK_D, 0}, {DIK_LSHIFT, 0}}));
    EXPECT_EQ(read(mouse), (std::vector<Record>{{13, 0x80}, {13, 0}}));
    // A release that comes after is not a second one.
    key(SDL_SCANCODE_LSHIFT, false);
    button(SDL_BUTTON_RIGHT, false);
    EXPECT_TRUE(read(keyboard).empty());
    EXPECT_TRUE(read(mouse).empty());
}

TEST_F(SdlInput, EveryAcquiredDeviceOfTheKindGetsTheEvent) {
    // A background keyboard with room for two records, to set beside the fixture's foreground one
    // with 128.
    InputDevice second = make(InputDeviceKind::keyboard, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, 2);
    key(SDL_SCANCODE_E, true);
    key(SDL_SCANCODE_E, false);
    key(SDL_SCANCODE_F, true);
    // The press of F is the third record and finds this buffer full; the fixture's keyboard still
    // gets it.
    EXPECT_EQ(read(second), (std::vector<Record>{{DIK_E, 0x80}, {DIK_E, 0}})); // its own buffer of 2
    EXPECT_EQ(read(keyboard).size(), 3u);
    platform::releaseInputDevice(second);
    // F went down while both devices existed; the release still reaches the one that is left.
    key(SDL_SCANCODE_F, false);
    EXPECT_EQ(read(keyboard), (std::vector<Record>{{DIK_F, 0}}));
}

TEST_F(SdlInput, SettingsAreCheckedAsTheDeviceWould) {
    InputDevice device = platform::createInputDevice(system, InputDeviceKind::mouse);
    EXPECT_FALSE(platform::acquireInputDevice(device)); // no data format yet
    EXPECT_TRUE(platform::setInputDataFormat(device));
    // Exclusive and nonexclusive together are refused, and so is the next call, which says neither
    // foreground nor background. One of each pair is needed.
    EXPECT_FALSE(platform::setInputCooperativeLevel(device, window, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE));
    EXPECT_FALSE(platform::setInputCooperativeLevel(device, window, DISCL_EXCLUSIVE));
    EXPECT_TRUE(platform::setInputCooperativeLevel(device, window, DISCL_EXCLUSIVE | DISCL_FOREGROUND));
    // The refused calls did no lasting harm, and a device can be acquired without ever being given
    // a buffer size.
    EXPECT_TRUE(platform::acquireInputDevice(device));
    EXPECT_FALSE(platform::setInputBufferSize(device, 4)); // not while acquired
    // Without a buffer size nothing is kept.
    motion(1, 0);
    // The device is acquired and still returns nothing, which is why make() sets a size before it
    // acquires.
    EXPECT_TRUE(read(device).empty());
    platform::releaseInputDevice(device);
    // A foreground device follows its window: no window, no acquisition.
    InputDevice windowless = platform::createInputDevice(system, InputDeviceKind::keyboard);
    platform::setInputDataFormat(windowless);
    // The result is not looked at here; what counts is that acquiring then fails.
    platform::setInputCooperativeLevel(windowless, nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    EXPECT_FALSE(platform::acquireInputDevice(windowless));
    platform::releaseInputDevice(windowless);
}

TEST_F(SdlInput, NoSystemNoDevice) {
    EXPECT_EQ(platform::createInputDevice(nullptr, InputDeviceKind::keyboard), nullptr);
    EXPECT_FALSE(platform::setInputDataFormat(nullptr));
    EXPECT_FALSE(platform::acquireInputDevice(nullptr));
    DIDEVICEOBJECTDATA record{};
    // A null device reads as zero records, so a caller looping over the result does nothing.
    EXPECT_EQ(platform::readInputDevice(nullptr, &record, 1), 0);
}

} // namespace
