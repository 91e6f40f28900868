// The console's line editor: turns keyboard events into one line of text with a
// cursor, and draws it with a prompt and a blinking cursor. It maps scan codes to
// characters itself, for a US layout, and knows nothing of commands or history.
#pragma once

#include <cstdint>
#include <string>

#include "modules/orven_module.h"

class OVLineEditorBasic {
public:
    OVLineEditorBasic();

    virtual void draw(float x, float y, D3DCOLOR colour, uint32_t reserved);
    virtual void onEnter();
    virtual void onUpArrow();
    virtual void onDownArrow();

    void handleKey(const DIDEVICEOBJECTDATA* event);
    std::string getText() const { return text; }
    void setText(std::string line);
    bool isEnterPressed() const { return enterPressed; }

    std::string text;
    std::string cursorGlyph = "_";
    bool shiftDown = false;
    bool altDown = false;
    bool ctrlDown = false;
    bool cursorHidden = false;
    bool enterPressed = false;
    uint16_t altCode = 0;
    uint32_t cursor = 0;
    float lastBlink;
};

// The host's one editor, the console's.
extern OVLineEditorBasic console_editor;
