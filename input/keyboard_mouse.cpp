#include "input/keyboard_mouse.h"

#include <utility>

#include "log/boot_log.h"
#include "platform/input_devices.h"

InputRoutine keyboard_hook;
InputRoutine saved_keyboard_hook;

InputSystem direct_input = nullptr;
InputDevice keyboard = nullptr;
InputDevice mouse = nullptr;
bool input_acquired = false;

namespace {

// Filled by each read and dispatched before the next; the keyboard read and the
// mouse read share it.
DIDEVICEOBJECTDATA event_buffer[input_buffer_size];

void handOn(const InputRoutine& slot, const DIDEVICEOBJECTDATA* records, int count) {
    for (int i = 0; i < count; ++i)
        callModule(slot, &records[i]); // the slot is read afresh for every event
}

void readDevice(InputDevice device, const InputRoutine& slot) {
    if (!input_acquired)
        inputAquire(true);
    if (!input_acquired)
        return;
    const int count = platform::readInputDevice(device, event_buffer, input_buffer_size);
    if (on_input_read != nullptr)
        on_input_read(&slot == &keyboard_hook, event_buffer, count);
    handOn(slot, event_buffer, count);
}

} // namespace

void installKeyboardHook(InputRoutine handler) {
    saved_keyboard_hook = keyboard_hook;
    keyboard_hook = handler;
}

void restoreKeyboardHook() {
    if (saved_keyboard_hook)
        std::swap(keyboard_hook, saved_keyboard_hook);
}

void createDirectInput() {
    boot_log << "createDirectInput()" << logEnd;
    boot_log << "createDirectInput: DirectInput8Create()" << logEnd;
    direct_input = platform::createInputSystem(app_instance);
    boot_log << "createDirectInput: CreateDevice(keyboard)" << logEnd;
    keyboard = platform::createInputDevice(direct_input, InputDeviceKind::keyboard);
    boot_log << "createDirectInput: CreateDevice(mouse)" << logEnd;
    mouse = platform::createInputDevice(direct_input, InputDeviceKind::mouse);

    // Results are not examined: a device that is missing afterwards is left
    // alone by inputAquire and the reads.
    platform::setInputDataFormat(keyboard);
    platform::setInputDataFormat(mouse);
    platform::setInputCooperativeLevel(keyboard, main_window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    platform::setInputCooperativeLevel(mouse, main_window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    platform::setInputBufferSize(keyboard, input_buffer_size);
    platform::setInputBufferSize(mouse, input_buffer_size);

    inputAquire(true);
}

void destroyDirectInput() {
    boot_log << "destroyDirectInput()" << logEnd;
    inputAquire(false);
    boot_log << "destroyDirectInput: keyboard->Release()" << logEnd;
    if (keyboard != nullptr)
        platform::releaseInputDevice(keyboard);
    keyboard = nullptr;
    boot_log << "destroyDirectInput: mouse->Release()" << logEnd;
    if (mouse != nullptr)
        platform::releaseInputDevice(mouse);
    mouse = nullptr;
    boot_log << "destroyDirectInput: direct_input->Release()" << logEnd;
    if (direct_input != nullptr)
        platform::releaseInputSystem(direct_input);
    direct_input = nullptr;
}

void inputAquire(bool acquire) {
    if (keyboard == nullptr || mouse == nullptr || acquire == input_acquired)
        return;
    if (!acquire) {
        boot_log << "inputAquire: Unacquiring input" << logEnd;
        platform::unacquireInputDevice(keyboard);
        platform::unacquireInputDevice(mouse);
        input_acquired = false;
        platform::releaseMouseCapture();
        return;
    }
    boot_log << "inputAquire: Acquiring input" << logEnd;
    // A keyboard acquired without the mouse stays acquired; the next call
    // tries the mouse again.
    if (!platform::acquireInputDevice(keyboard))
        return;
    if (!platform::acquireInputDevice(mouse))
        return;
    input_acquired = true;
    platform::captureMouse(main_window);
}

void readKeyboard() {
    readDevice(keyboard, keyboard_hook);
}

void readMouse() {
    readDevice(mouse, mouse_hook);
}

void deliverInput(bool keyboard, const DIDEVICEOBJECTDATA* records, int count) {
    handOn(keyboard ? keyboard_hook : mouse_hook, records, count);
}

void readInput() {
    readKeyboard();
    readMouse();
}
