/*
 * Creates the program's one window and maps its messages to calls into other subsystems.
 * `CreateWindow` reads `version_text` and `display_settings`, so both must hold their final values
 * before it runs. In `windowProc`, a case that breaks out of the switch still hands its message to
 * the default procedure, while one that returns 0 ends the handling there.
 */
#include "app/window.h"

#include "app/deterministic_run.h"
#include "app/display_settings.h"
#include "app/mainloop.h"
#include "app/startup.h"
#include "audio/media.h"
#include "console/overlay.h"
#include "input/keyboard_mouse.h"
#include "log/boot_log.h"

// The media player posts this to the window when it has events waiting.
inline constexpr uint32_t WM_MEDIA_NOTIFY = WM_APP + 1;

void CreateWindow() {
    boot_log << "CreateWindow()" << logEnd;
    if (!platform::registerWindowClass("ORVEN", windowProc)) {
        boot_log << "CreateWindow: Couldn't register window class!" << logEnd;
        return;
    }
    const std::string title = "ORVEN " + version_text;
    process_handles.main_window =
        platform::createWindow("ORVEN", title.c_str(), 0, 0, display_settings.width, display_settings.height);
    // The handle stays null after a failure, and the boot log is the only place that tells, as
    // nothing is returned to the caller.
    if (process_handles.main_window == nullptr) {
        boot_log << "CreateWindow: Couldn't create window!" << logEnd;
        return;
    }
    platform::paintWindow(process_handles.main_window);
}

intptr_t windowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
    case WM_DESTROY:
    case WM_CLOSE:
        noteClose();
        platform::postQuitMessage(0);
        break;
    case WM_ACTIVATE: {
        // Only the low word holds the activation state; the high word tells whether the window is
        // minimized. A `wparam` of 0x00010000 is therefore inactive, though it is not zero.
        const bool active = (wparam & 0xFFFF) != WA_INACTIVE;
        noteFocus(active);
        inputAquire(active);
        window_active = active;
        if (!active) {
            platform::postQuitMessage(0);
            boot_log << "Killing ORVEN - deactivation of ORVEN window not yet supported" << logEnd;
        }
        break;
    }
    case WM_SYSCOMMAND:
        // The screen saver and monitor power-down do not start while ORVEN runs.
        if (wparam == SC_SCREENSAVE || wparam == SC_MONITORPOWER)
            return 0;
        break;
    case WM_MBUTTONDOWN:
        return 0;
    case WM_MEDIA_NOTIFY:
        handleMediaEvents();
        break;
    default:
        break;
    }
    return platform::defWindowProc(window, message, wparam, lparam);
}
