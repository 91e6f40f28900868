// SDL scancodes to DirectInput scan codes, for the keys of a US keyboard, its
// keypad and the extended keys, plus the common system and media keys.
#pragma once

#include <cstdint>

#include <SDL.h>

namespace sdl {

// The DIK_ value of the key at that position, or 0 for a key without one.
uint32_t directInputKey(SDL_Scancode scancode);

} // namespace sdl
