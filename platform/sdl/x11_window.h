// The X11 side of ORVEN's window, where SDL runs on X11.
//
// Another client may destroy the window (a window manager's destroy, `xdotool
// windowclose`) or kill ORVEN's whole connection (`xdotool windowkill`). Xlib's
// own handlers then end the process from inside whatever call met the error (a
// swap in Present, most often), skipping shutdown, and SDL's handler may call
// back into Xlib from inside its error handler. While the window is watched,
// errors about it and the loss of its connection only mark it lost; the message
// pump then destroys the window as any destruction does (WM_DESTROY, which
// posts the quit message), and shutdown runs in full. Errors about anything else
// go to the handlers that were there before. When the X server itself went
// away, SDL's other connection to it (which no handler of ours can keep from
// Xlib's exit) is never closed: SDL's video stays up until the process ends.
#pragma once

#include <SDL.h>

namespace sdl {

// Starts watching the window; nothing on another video driver. The handlers are
// installed once and stay, since errors of a lost window's requests may still
// arrive until the connection closes.
void watchX11Window(SDL_Window* window);
// Takes the window system's events that SDL does not turn into its own.
void x11Event(const SDL_Event& event);
// Whether the watched window was destroyed or its connection lost.
bool x11WindowLost();
// Whether the watched window's connection was lost: the X server went away.
bool x11ConnectionLost();
// Without a window manager nobody carries out a full-screen request: gives the
// X window its screen's bounds itself. Nothing on another video driver or when a
// window manager runs.
void fitX11WindowToScreen(SDL_Window* window);
// Destroys the SDL window (watched or not) and stops watching it; a lost window
// goes without waiting for the window system, and without its errors.
void destroyWatchedWindow(SDL_Window* window);

} // namespace sdl
