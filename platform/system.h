// Bringing the platform's services up once before the window and the devices
// exist, and down after everything built on them has been released.
#pragma once

namespace platform {

// From here on no window system is used, whatever the environment names: the
// window and the device exist off screen, a message box cannot be shown (it
// answers 0), and nothing else the program starts finds a display. Called before
// anything shows a window or a box.
void runHeadless();

void initialise();
// SDL's audio, if the audio engine brought it up, is left to the process's end.
void uninitialise();

// Whether windows and message boxes appear on a screen; the one answer every
// backend asks. Before `initialise` (the disclaimer's box): whether the
// environment names a display server. From `initialise` to `uninitialise`:
// whether the video driver that came up shows windows on a screen. False
// without a display (none found, or headless): no box can be shown, and the
// window and the device exist off screen only.
bool hasDisplay();

} // namespace platform
