// The console overlay: text drawn over the scene while the console is open.
#pragma once

// Called once per frame by the main loop with the "console" layer selected;
// draws nothing while the console is closed.
void drawConsole();
