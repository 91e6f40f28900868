// Whether there is a display: the answer behind platform::hasDisplay
// (platform/system.h), which changes where it comes from once video is started.
#pragma once

namespace sdl {

// Told by platform::initialise once SDL's video has been started (whether or
// not a driver came up), and by platform::uninitialise once it has stopped.
void videoStarted(bool started);

} // namespace sdl
