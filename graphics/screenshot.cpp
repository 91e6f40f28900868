#include "graphics/screenshot.h"

#include "console/console_buffer.h"

std::string takeScreenshot(const std::string&) {
    return "there is no device";
}

void screenshotCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("screenshot: Takes a screenshot.");
        consolePrint("Usage: \"screenshot <file>\"");
        return;
    }
    const std::string& name = (*args)[0];
    const std::string failure = takeScreenshot(name);
    // Only a file that was written is reported as taken.
    if (failure.empty())
        consolePrint("Took screenshot " + name);
    else
        consolePrint("Could not take screenshot " + name + ": " + failure);
}
