#include "text/console_font.h"

void createFont() {}
void destoryFont() {}
int32_t drawText(const char*, int32_t, int32_t, D3DCOLOR) {
    return -1;
}
