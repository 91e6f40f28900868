#include "platform/message_box.h"

#include <SDL.h>

int platform::messageBox(WindowHandle, const char* text, const char* caption, unsigned flags) {
    const bool ok_cancel = (flags & MB_OKCANCEL) != 0;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"},
    };
    SDL_MessageBoxData box{};
    box.flags = (flags & MB_ICONERROR) != 0 ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    box.title = caption;
    box.message = text;
    box.numbuttons = ok_cancel ? 2 : 1;
    box.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) < 0)
        return 0;
    // A box closed without a button answers as Cancel would.
    if (pressed < 0)
        return ok_cancel ? IDCANCEL : IDOK;
    return pressed;
}
