/*
 * Turns buffered device events into handler calls. A read goes through readDevice, which acquires
 * input if needed, fills one shared buffer and passes the records to handOn; deliverInput enters
 * at handOn directly. The devices and their acquired state live in input_devices, so until
 * createDirectInput has filled it a read returns without calling a handler.
 */
#include "input/keyboard_mouse.h"

#include <utility>

#include "log/boot_log.h"
#include "platform/input_devices.h"

InputRoutine keyboard_hook;
InputRoutine saved_keyboard_hook;

InputDevices input_devices;

namespace {

// Filled by each read and dispatched before the next; the keyboard read and the
// mouse read share it.
DIDEVICEOBJECTDATA event_buffer[input_buffer_size];

// The slot comes in by reference: if the handler of record 0 installs another one, record 1 goes
// to the new one, which a copy of the slot would miss. A count of 0 calls nothing.
void handOn(const InputRoutine& slot, const DIDEVICEOBJECTDATA* records, int count) {
    for (int i = 0; i < count; ++i)
        callModule(slot, &records[i]); // the slot is read afresh for every event
}

void readDevice(InputDevice device, const InputRoutine& slot) {
    if (!input_devices.input_acquired)
        inputAquire(true);
    // inputAquire returns no result, so its success is read back from the flag.
    if (!input_devices.input_acquired)
        return;
    const int count = platform::readInputDevice(device, event_buffer, input_buffer_size);
    // The slot's address tells which device was read, so callers must pass keyboard_hook itself,
    // not a copy. The call is made even when count is 0.
    if (on_input_read != nullptr)
        on_input_read(&slot == &keyboard_hook, event_buffer, count);
    handOn(slot, event_buffer, count);
}

} // namespace

// Only one earlier handler is kept: with A current and B saved, installing C leaves C current and
// A saved, and B is dropped.
void installKeyboardHook(InputRoutine handler) {
    saved_keyboard_hook = keyboard_hook;
    keyboard_hook = handler;
}

void restoreKeyboardHook() {
    // Swapping keeps both handlers, so a second call undoes the first. An empty saved slot is
    // skipped, as swapping it in would leave the keyboard without a handler.
    if (saved_keyboard_hook)
        std::swap(keyboard_hook, saved_keyboard_hook);
}

void createDirectInput() {
    boot_log << "createDirectInput()" << logEnd;
    boot_log << "createDirectInput: DirectInput8Create()" << logEnd;
    input_devices.direct_input = platform::createInputSystem(app_instance);
    boot_log << "createDirectInput: CreateDevice(keyboard)" << logEnd;
    input_devices.keyboard =
        platform::createInputDevice(input_devices.direct_input, InputDeviceKind::keyboard);
    boot_log << "createDirectInput: CreateDevice(mouse)" << logEnd;
    input_devices.mouse = platform::createInputDevice(input_devices.direct_input, InputDeviceKind::mouse);

    // Results are not examined: a device that is missing afterwards is left
    // alone by inputAquire and the reads.
    platform::setInputDataFormat(input_devices.keyboard);
    platform::setInputDataFormat(input_devices.mouse);
    platform::setInputCooperativeLevel(input_devices.keyboard, main_window,
                                       DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    platform::setInputCooperativeLevel(input_devices.mouse, main_window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    platform::setInputBufferSize(input_devices.keyboard, input_buffer_size);
    platform::setInputBufferSize(input_devices.mouse, input_buffer_size);

    // Comes last because DirectInput accepts a data format, cooperative level or buffer size only
    // while the device is unacquired.
    inputAquire(true);
}

void destroyDirectInput() {
    boot_log << "destroyDirectInput()" << logEnd;
    // Must precede the releases: inputAquire returns early once a device pointer is null, which
    // would leave input_acquired true and the mouse captured.
    inputAquire(false);
    boot_log << "destroyDirectInput: keyboard->Release()" << logEnd;
    if (input_devices.keyboard != nullptr)
        platform::releaseInputDevice(input_devices.keyboard);
    input_devices.keyboard = nullptr;
    boot_log << "destroyDirectInput: mouse->Release()" << logEnd;
    if (input_devices.mouse != nullptr)
        platform::releaseInputDevice(input_devices.mouse);
    input_devices.mouse = nullptr;
    boot_log << "destroyDirectInput: direct_input->Release()" << logEnd;
    if (input_devices.direct_input != nullptr)
        platform::releaseInputSystem(input_devices.direct_input);
    input_devices.direct_input = nullptr;
}

void inputAquire(bool acquire) {
    if (input_devices.keyboard == nullptr || input_devices.mouse == nullptr ||
        acquire == input_devices.input_acquired)
        return;
    if (!acquire) {
        boot_log << "inputAquire: Unacquiring input" << logEnd;
        platform::unacquireInputDevice(input_devices.keyboard);
        platform::unacquireInputDevice(input_devices.mouse);
        input_devices.input_acquired = false;
        platform::releaseMouseCapture();
        return;
    }
    boot_log << "inputAquire: Acquiring input" << logEnd;
    // A keyboard acquired without the mouse stays acquired; the next call
    // tries the mouse again.
    if (!platform::acquireInputDevice(input_devices.keyboard))
        return;
    if (!platform::acquireInputDevice(input_devices.mouse))
        return;
    input_devices.input_acquired = true;
    platform::captureMouse(main_window);
}

void readKeyboard() {
    readDevice(input_devices.keyboard, keyboard_hook);
}

void readMouse() {
    readDevice(input_devices.mouse, mouse_hook);
}

// Bypasses acquisition and on_input_read, so replayed records are not reported as device reads.
void deliverInput(bool keyboard, const DIDEVICEOBJECTDATA* records, int count) {
    handOn(keyboard ? keyboard_hook : mouse_hook, records, count);
}

void readInput() {
    readKeyboard();
    readMouse();
}
