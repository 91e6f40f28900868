// Screenshots: the last presented frame, saved as a BMP file in the resource
// directory.
#pragma once

#include <string>

#include "orven/orven_module.h"

// Saves the front buffer as BMP under resource_directory + name. Returns an empty
// text when the file was written, otherwise why it was not.
std::string takeScreenshot(const std::string& name);
// The same, to a path taken as it stands.
std::string saveScreenshot(const std::string& path);

// `screenshot <file>`
void screenshotCommand(ArgList* args);
// Registers `screenshot`.
void registerScreenshotCommands();
