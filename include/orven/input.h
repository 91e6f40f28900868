// orven/input.h: the keyboard and mouse events a module's hooks receive, and
// the constants a hook compares them against.
//
// A hook (ModuleInterface's keyboardHook and mouseHook, orven/orven_module.h)
// receives one record per event, oldest first, on the host's 30 Hz tick, before
// that tick's `tick` entry. A key's scan code names its position on a US
// keyboard, whatever the layout.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "orven/interface.h"

// One buffered keyboard or mouse event.
//  keyboard: dwOfs is the key's scan code (DIK_ values); bit 0x80 of dwData
//            (INPUT_DOWN) is set for a press and clear for a release.
//  mouse:    dwOfs DIMOFS_X, DIMOFS_Y, DIMOFS_Z (0, 4, 8) are the X, Y and wheel
//            axes, dwData the signed relative movement as an int32_t (pixels;
//            WHEEL_DELTA, 120, per wheel notch); dwOfs DIMOFS_BUTTON0 to
//            DIMOFS_BUTTON7 (12 to 19) are buttons 0 (left), 1 (right), 2
//            (middle) to 7, INPUT_DOWN set while the button is down.
typedef struct DIDEVICEOBJECTDATA {
    uint32_t dwOfs;
    uint32_t dwData;
    uint32_t dwTimeStamp; // milliseconds
    uint32_t dwSequence;
    uintptr_t uAppData; // not used
} DIDEVICEOBJECTDATA;
// Four 32-bit fields and one pointer-sized one: 20 bytes on a 32-bit system.
ORVEN_STATIC_ASSERT(offsetof(DIDEVICEOBJECTDATA, dwSequence) == 12 &&
                        offsetof(DIDEVICEOBJECTDATA, uAppData) == 16,
                    "DIDEVICEOBJECTDATA keeps its field offsets");
ORVEN_STATIC_ASSERT(sizeof(DIDEVICEOBJECTDATA) == (sizeof(void*) == 4 ? 20 : 24),
                    "DIDEVICEOBJECTDATA keeps its size");

// Bit 7 of a key's or button's dwData: set for down.
ORVEN_CONSTANT(uint32_t, INPUT_DOWN, 0x80);

// The mouse data format: three relative axes, then eight buttons.
ORVEN_CONSTANT(uint32_t, DIMOFS_X, 0);
ORVEN_CONSTANT(uint32_t, DIMOFS_Y, 4);
ORVEN_CONSTANT(uint32_t, DIMOFS_Z, 8);
ORVEN_CONSTANT(uint32_t, DIMOFS_BUTTON0, 12);
ORVEN_CONSTANT(uint32_t, DIMOFS_BUTTON1, 13);
ORVEN_CONSTANT(uint32_t, DIMOFS_BUTTON2, 14);
ORVEN_CONSTANT(uint32_t, DIMOFS_BUTTON3, 15);
ORVEN_CONSTANT(uint32_t, DIMOFS_BUTTON4, 16);
ORVEN_CONSTANT(uint32_t, DIMOFS_BUTTON5, 17);
ORVEN_CONSTANT(uint32_t, DIMOFS_BUTTON6, 18);
ORVEN_CONSTANT(uint32_t, DIMOFS_BUTTON7, 19);
ORVEN_CONSTANT(int32_t, WHEEL_DELTA, 120);

// DirectInput scan codes (the keyboard's dwOfs). The extended keys of the
// 101-key layout sit at 0x80 above the key they share a code with.
// clang-format off
ORVEN_UNSIGNED_ENUM {
    DIK_ESCAPE = 0x01,
    DIK_1 = 0x02,
    DIK_2 = 0x03,
    DIK_3 = 0x04,
    DIK_4 = 0x05,
    DIK_5 = 0x06,
    DIK_6 = 0x07,
    DIK_7 = 0x08,
    DIK_8 = 0x09,
    DIK_9 = 0x0A,
    DIK_0 = 0x0B,
    DIK_MINUS = 0x0C,
    DIK_EQUALS = 0x0D,
    DIK_BACK = 0x0E,
    DIK_TAB = 0x0F,
    DIK_Q = 0x10,
    DIK_W = 0x11,
    DIK_E = 0x12,
    DIK_R = 0x13,
    DIK_T = 0x14,
    DIK_Y = 0x15,
    DIK_U = 0x16,
    DIK_I = 0x17,
    DIK_O = 0x18,
    DIK_P = 0x19,
    DIK_LBRACKET = 0x1A,
    DIK_RBRACKET = 0x1B,
    DIK_RETURN = 0x1C,
    DIK_LCONTROL = 0x1D,
    DIK_A = 0x1E,
    DIK_S = 0x1F,
    DIK_D = 0x20,
    DIK_F = 0x21,
    DIK_G = 0x22,
    DIK_H = 0x23,
    DIK_J = 0x24,
    DIK_K = 0x25,
    DIK_L = 0x26,
    DIK_SEMICOLON = 0x27,
    DIK_APOSTROPHE = 0x28,
    DIK_GRAVE = 0x29,
    DIK_LSHIFT = 0x2A,
    DIK_BACKSLASH = 0x2B,
    DIK_Z = 0x2C,
    DIK_X = 0x2D,
    DIK_C = 0x2E,
    DIK_V = 0x2F,
    DIK_B = 0x30,
    DIK_N = 0x31,
    DIK_M = 0x32,
    DIK_COMMA = 0x33,
    DIK_PERIOD = 0x34,
    DIK_SLASH = 0x35,
    DIK_RSHIFT = 0x36,
    DIK_MULTIPLY = 0x37, // keypad *
    DIK_LMENU = 0x38,    // left Alt
    DIK_SPACE = 0x39,
    DIK_CAPITAL = 0x3A,
    DIK_F1 = 0x3B,
    DIK_F2 = 0x3C,
    DIK_F3 = 0x3D,
    DIK_F4 = 0x3E,
    DIK_F5 = 0x3F,
    DIK_F6 = 0x40,
    DIK_F7 = 0x41,
    DIK_F8 = 0x42,
    DIK_F9 = 0x43,
    DIK_F10 = 0x44,
    DIK_NUMLOCK = 0x45,
    DIK_SCROLL = 0x46,
    DIK_NUMPAD7 = 0x47,
    DIK_NUMPAD8 = 0x48,
    DIK_NUMPAD9 = 0x49,
    DIK_SUBTRACT = 0x4A, // keypad -
    DIK_NUMPAD4 = 0x4B,
    DIK_NUMPAD5 = 0x4C,
    DIK_NUMPAD6 = 0x4D,
    DIK_ADD = 0x4E, // keypad +
    DIK_NUMPAD1 = 0x4F,
    DIK_NUMPAD2 = 0x50,
    DIK_NUMPAD3 = 0x51,
    DIK_NUMPAD0 = 0x52,
    DIK_DECIMAL = 0x53, // keypad .
    DIK_OEM_102 = 0x56, // the extra key beside left Shift on 102-key boards
    DIK_F11 = 0x57,
    DIK_F12 = 0x58,
    DIK_F13 = 0x64,
    DIK_F14 = 0x65,
    DIK_F15 = 0x66,
    DIK_NUMPADEQUALS = 0x8D,
    DIK_PREVTRACK = 0x90,
    DIK_NEXTTRACK = 0x99,
    DIK_NUMPADENTER = 0x9C,
    DIK_RCONTROL = 0x9D,
    DIK_MUTE = 0xA0,
    DIK_CALCULATOR = 0xA1,
    DIK_PLAYPAUSE = 0xA2,
    DIK_MEDIASTOP = 0xA4,
    DIK_VOLUMEDOWN = 0xAE,
    DIK_VOLUMEUP = 0xB0,
    DIK_WEBHOME = 0xB2,
    DIK_NUMPADCOMMA = 0xB3,
    DIK_DIVIDE = 0xB5, // keypad /
    DIK_SYSRQ = 0xB7,
    DIK_RMENU = 0xB8, // right Alt
    DIK_PAUSE = 0xC5,
    DIK_HOME = 0xC7,
    DIK_UP = 0xC8,
    DIK_PRIOR = 0xC9, // Page Up
    DIK_LEFT = 0xCB,
    DIK_RIGHT = 0xCD,
    DIK_END = 0xCF,
    DIK_DOWN = 0xD0,
    DIK_NEXT = 0xD1, // Page Down
    DIK_INSERT = 0xD2,
    DIK_DELETE = 0xD3,
    DIK_LWIN = 0xDB,
    DIK_RWIN = 0xDC,
    DIK_APPS = 0xDD,
    DIK_POWER = 0xDE,
    DIK_SLEEP = 0xDF,
};
// clang-format on
