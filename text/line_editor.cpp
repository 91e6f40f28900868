#include "text/line_editor.h"

#include "app/mainloop.h"

OVLineEditorBasic::OVLineEditorBasic() : lastBlink(static_cast<float>(elapsedSeconds())) {}

void OVLineEditorBasic::draw(float, float, D3DCOLOR, uint32_t) {}
void OVLineEditorBasic::onEnter() {
    text.clear();
    cursor = 0;
}
void OVLineEditorBasic::onUpArrow() {}
void OVLineEditorBasic::onDownArrow() {}
void OVLineEditorBasic::handleKey(const DIDEVICEOBJECTDATA*) {
    enterPressed = false;
}
void OVLineEditorBasic::setText(std::string line) {
    text = std::move(line);
    cursor = static_cast<uint32_t>(text.size());
}
