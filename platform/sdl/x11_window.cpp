#include "platform/sdl/x11_window.h"

#include <atomic>

#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace {

// Error handlers run on whichever thread met the error (a media sink may have
// a connection of its own), so the watch is atomic.
std::atomic<Display*> watched_display{nullptr};
std::atomic<Window> watched_window{0};
std::atomic<bool> window_lost{false};
std::atomic<bool> connection_lost{false};
XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_error_handler = nullptr;

// Once the window is gone, every error of its connection is one of the requests
// that still name it (or its parts) in SDL and the GL driver.
int onXError(Display* display, XErrorEvent* error) {
    if (display == watched_display.load() &&
        (window_lost.load() || error->resourceid == watched_window.load())) {
        window_lost.store(true);
        return 0;
    }
    return previous_error_handler != nullptr ? previous_error_handler(display, error) : 0;
}

// Xlib's default handler for a lost connection never returns, so ours must be
// there for the exit handler below to be reached.
int onXIOError(Display* display) {
    if (display == watched_display.load()) {
        connection_lost.store(true);
        window_lost.store(true);
        return 0;
    }
    return previous_io_error_handler != nullptr ? previous_io_error_handler(display) : 0;
}

// Returning instead of exiting leaves the connection marked dead: Xlib's calls
// on it return at once from now on, and shutdown can run.
void onXIOErrorExit(Display*, void*) {}

} // namespace

void sdl::watchX11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    static bool installed = false;
    if (!installed) {
        installed = true;
        previous_error_handler = XSetErrorHandler(onXError);
        previous_io_error_handler = XSetIOErrorHandler(onXIOError);
    }
    XSetIOErrorExitHandler(info.info.x11.display, onXIOErrorExit, nullptr);
    watched_window.store(info.info.x11.window);
    watched_display.store(info.info.x11.display);
    window_lost.store(false);
    // DestroyNotify reaches SDL, which has no event of its own for it.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void sdl::x11Event(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == watched_window.load())
        window_lost.store(true);
}

bool sdl::x11WindowLost() {
    return window_lost.load();
}

bool sdl::x11ConnectionLost() {
    return connection_lost.load();
}

void sdl::fitX11WindowToScreen(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Rect bounds;
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) != 0)
        return;
    Display* display = info.info.x11.display;
    // A window manager that follows the common hints names itself on the root
    // window; it resizes the window, and a request of ours would fight it.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* value = nullptr;
        const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                              XA_WINDOW, &type, &format, &items, &left, &value);
        if (value != nullptr)
            XFree(value);
        if (status == Success && items > 0)
            return;
    }
    XMoveResizeWindow(display, info.info.x11.window, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                      static_cast<unsigned>(bounds.h));
    XFlush(display);
}

void sdl::destroyWatchedWindow(SDL_Window* window) {
    Display* display = watched_display.load();
    if (display != nullptr && connection_lost.load()) {
        // SDL hides a window it thinks shown and waits for the server's
        // UnmapNotify, which a dead connection never brings: it gets the event
        // here instead, and takes the window for hidden.
        XEvent unmap{};
        unmap.xunmap.type = UnmapNotify;
        unmap.xunmap.display = display;
        unmap.xunmap.event = watched_window.load();
        unmap.xunmap.window = watched_window.load();
        XPutBackEvent(display, &unmap);
        SDL_PumpEvents();
    }
    SDL_DestroyWindow(window);
    // A lost connection stays watched: closing it must not reach Xlib's exit.
    if (display == nullptr || connection_lost.load())
        return;
    // The errors that the last requests about a lost window draw come while the
    // watch still hears them.
    XSync(display, False);
    watched_window.store(0);
    watched_display.store(nullptr);
}
