#include "console/overlay.h"

void drawConsole() {}
