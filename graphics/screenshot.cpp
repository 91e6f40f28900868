/*
 * Turns the last presented frame into a BMP file, for the console command and for direct callers.
 * The command calls takeScreenshot, which adds the directory and leaves the capture to
 * saveScreenshot; a failure travels back up as text, with empty meaning success.
 */
#include "graphics/screenshot.h"

#include "console/commands.h"
#include "console/console_buffer.h"
#include "graphics/direct3d.h"

// The two strings are joined with no separator added, so resource_directory has to end in one.
std::string takeScreenshot(const std::string& name) {
    return saveScreenshot(resource_directory + name);
}

std::string saveScreenshot(const std::string& path) {
    if (rendering.device == nullptr)
        return "there is no device";
    // The capture is the back buffer's size: a fixed 640 by 480 would fail at
    // every other screen size.
    const auto width = static_cast<uint32_t>(display_settings.width);
    const auto height = static_cast<uint32_t>(display_settings.height);
    IDirect3DSurface8* capture = nullptr;
    if (rendering.device->CreateImageSurface(width, height, D3DFMT_A8R8G8B8, &capture) < 0 ||
        capture == nullptr)
        return "no image to capture into";
    // Reads what was last presented, so drawing still under way in the back buffer is not in the
    // picture.
    if (rendering.device->GetFrontBuffer(capture) < 0) {
        capture->Release();
        return "the screen could not be read";
    }
    const HRESULT saved = D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, capture, nullptr, nullptr);
    // Released before the result is tested, so a failed write gives up the surface too.
    capture->Release();
    if (saved < 0)
        return "cannot write " + path;
    return std::string();
}

void screenshotCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("screenshot: Takes a screenshot.");
        consolePrint("Usage: \"screenshot <file>\"");
        return;
    }
    // Arguments after the first are ignored.
    const std::string& name = (*args)[0];
    const std::string failure = takeScreenshot(name);
    // Only a file that was written is reported as taken.
    if (failure.empty())
        consolePrint("Took screenshot " + name);
    else
        consolePrint("Could not take screenshot " + name + ": " + failure);
}

void registerScreenshotCommands() {
    registerCommand("screenshot", screenshotCommand);
}
