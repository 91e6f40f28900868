// The line editor fed arbitrary key-record streams: each two bytes of the
// input are one buffered keyboard event, the scan code and the data byte
// (bit 7 set for a press). After every event the editor's invariants hold: the
// cursor lies within the line, and an Enter press has emptied the line. The
// drawn line is built at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "text/line_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OVLineEditorBasic editor;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const DIDEVICEOBJECTDATA event{data[i], data[i + 1], static_cast<uint32_t>(i),
                                       static_cast<uint32_t>(i), 0};
        editor.handleKey(&event);
        if (editor.cursor > editor.text.size())
            std::abort();
        const bool enter = (data[i] == 28 || data[i] == 156) && (data[i + 1] & 0x80) != 0 &&
                           !editor.altDown && !editor.ctrlDown;
        if (editor.isEnterPressed() != enter || (enter && (!editor.text.empty() || editor.cursor != 0)))
            std::abort();
    }
    editor.draw(0.0f, 460.0f, 0xFFFFFFFF, 0);
    return 0;
}
