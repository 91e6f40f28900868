// Modal message boxes.
#pragma once

#include "platform/window_system.h"

inline constexpr unsigned MB_OKCANCEL = 0x00000001;
inline constexpr unsigned MB_ICONERROR = 0x00000010;
inline constexpr unsigned MB_ICONINFORMATION = 0x00000040;
inline constexpr unsigned MB_TOPMOST = 0x00040000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

namespace platform {

// Shows a modal box and waits for an answer: IDOK, or IDCANCEL for Cancel and
// for closing the box. Returns 0 when no box could be shown (no display).
// A quit signal (platform/signals.h) takes the box away, which then answers as
// closing it does (IDCANCEL, or IDOK for a box without Cancel); so does a box
// asked for after a quit signal, without being shown.
int messageBox(WindowHandle owner, const char* text, const char* caption, unsigned flags);

} // namespace platform
