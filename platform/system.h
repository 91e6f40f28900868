// Bringing the platform's services up once before the window and the devices
// exist, and down after everything built on them has been released.
#pragma once

namespace platform {

void initialise();
void uninitialise();

} // namespace platform
