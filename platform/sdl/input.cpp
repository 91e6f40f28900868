/*
 * Discards each input event and focus loss, keeping no key state.
 */
#include "platform/sdl/sdl_input.h"

void sdl::inputEvent(const SDL_Event&) {}
void sdl::inputFocusLost() {}
