// The window and the message queue on SDL2.
//
// Messages the program posts (the quit message, the media player's
// notification) wait in a queue of our own; each look at the queue first turns
// SDL's pending events into messages. Keyboard and mouse events go to the input
// devices instead (sdl_input.h).
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include <SDL.h>

#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/x11_window.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/window_system.h"

struct PlatformWindow {
    SDL_Window* window = nullptr;
    WindowProc procedure = nullptr;
    bool destroyed = false;
    // Focus changes before the window first had the focus come from the window
    // system settling (a full-screen switch, mapping), not from the user.
    bool had_focus = false;
};

namespace {

std::mutex queue_mutex; // postMessage may come from the media player's threads
std::deque<Message> queue;
std::map<std::string, WindowProc> window_classes;
PlatformWindow* the_window = nullptr;

void push(const Message& message) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    queue.push_back(message);
}

void post(uint32_t message, uintptr_t wparam) {
    if (the_window != nullptr && !the_window->destroyed)
        push(Message{the_window, message, wparam, 0});
}

// The window's procedure hears of the destruction at once, and the window takes
// no more messages. The SDL window itself stays until shutdown, hidden, so that a
// device bound to it is released before it goes. (A lost window is not hidden:
// SDL would wait for the window system to confirm it.)
void destroyWindow(PlatformWindow* window) {
    if (!sdl::x11WindowLost())
        SDL_HideWindow(window->window);
    WindowProc procedure = window->procedure;
    procedure(window, WM_DESTROY, 0, 0);
    window->destroyed = true;
}

void windowEvent(const SDL_WindowEvent& event) {
    if (the_window == nullptr || SDL_GetWindowID(the_window->window) != event.windowID)
        return;
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        post(WM_CLOSE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        the_window->had_focus = true;
        post(WM_ACTIVATE, WA_ACTIVE);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        sdl::inputFocusLost();
        if (the_window->had_focus)
            post(WM_ACTIVATE, WA_INACTIVE);
        break;
    default:
        break;
    }
}

void pump() {
    if (platform::takeQuitSignal())
        push(Message{nullptr, WM_QUIT, 0, 0});
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_QUIT:
            push(Message{nullptr, WM_QUIT, 0, 0});
            break;
        case SDL_WINDOWEVENT:
            windowEvent(event.window);
            break;
        case SDL_SYSWMEVENT:
            sdl::x11Event(event);
            break;
        default:
            sdl::inputEvent(event);
            break;
        }
    }
    // Destroyed by another client, or its connection to the window system lost.
    if (the_window != nullptr && !the_window->destroyed && sdl::x11WindowLost())
        destroyWindow(the_window);
}

} // namespace

SDL_Window* sdl::sdlWindow(WindowHandle window) {
    return window != nullptr && !window->destroyed ? window->window : nullptr;
}

bool platform::registerWindowClass(const char* class_name, WindowProc procedure) {
    if (procedure == nullptr)
        return false;
    return window_classes.emplace(class_name, procedure).second;
}

void platform::unregisterWindowClass(const char* class_name) {
    window_classes.erase(class_name);
}

WindowHandle platform::createWindow(const char* class_name, const char* title, int x, int y, int width,
                                    int height) {
    auto found = window_classes.find(class_name);
    if (found == window_classes.end() || SDL_WasInit(SDL_INIT_VIDEO) == 0 || the_window != nullptr)
        return nullptr;
    SDL_Window* window = SDL_CreateWindow(title, x, y, width, height,
                                          SDL_WINDOW_BORDERLESS | SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr)
        return nullptr;
    // ORVEN holds the screen saver off for as long as it runs.
    SDL_DisableScreenSaver();
    the_window = new PlatformWindow{window, found->second};
    sdl::watchX11Window(window);
    // A window system without a focus model (no display at all) gives the one
    // window the focus at once.
    if (!platform::hasDisplay()) {
        the_window->had_focus = true;
        post(WM_ACTIVATE, WA_ACTIVE);
    }
    return the_window;
}

bool sdl::fillScreen(SDL_Window* window) {
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        return false;
    sdl::fitX11WindowToScreen(window);
    return true;
}

void platform::paintWindow(WindowHandle window) {
    // Mapping the window shows its black background until the device presents.
    if (sdl::sdlWindow(window) != nullptr)
        SDL_PumpEvents();
}

bool platform::peekMessage() {
    pump();
    std::lock_guard<std::mutex> lock(queue_mutex);
    return !queue.empty();
}

Message platform::getMessage() {
    for (;;) {
        pump();
        {
            std::lock_guard<std::mutex> lock(queue_mutex);
            if (!queue.empty()) {
                Message message = queue.front();
                queue.pop_front();
                return message;
            }
        }
        if (SDL_WasInit(SDL_INIT_EVENTS) != 0)
            SDL_WaitEventTimeout(nullptr, 10);
        else
            SDL_Delay(1);
    }
}

intptr_t platform::dispatchMessage(const Message& message) {
    if (message.window == nullptr || message.window->destroyed || message.window->procedure == nullptr)
        return 0;
    return message.window->procedure(message.window, message.message, message.wParam, message.lParam);
}

intptr_t platform::defWindowProc(WindowHandle window, uint32_t message, uintptr_t, intptr_t) {
    // Closing destroys the window.
    if (message == WM_CLOSE && window != nullptr && !window->destroyed)
        destroyWindow(window);
    return 0;
}

void platform::postQuitMessage(int exit_code) {
    push(Message{nullptr, WM_QUIT, static_cast<uintptr_t>(exit_code), 0});
}

void platform::postMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    push(Message{window, message, wparam, lparam});
}

void sdl::destroyWindows() {
    if (the_window == nullptr)
        return;
    sdl::destroyWatchedWindow(the_window->window);
    delete the_window;
    the_window = nullptr;
}
