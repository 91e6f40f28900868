// orven/version.h: which ORVEN a module is built against.
//
// ORVEN_VERSION_* is the SDK's version, that of the host it comes with; the
// build files read it from here (the CMake package's version, orven.pc).
// ORVEN_MODULE_INTERFACE_VERSION names the layout and meaning of the two tables
// that pass between host and module (HostServices, ModuleInterface) and of the
// device interfaces: it changes whenever a module built for the old one would
// misbehave with the new host. A module built with this header carries it, and
// the host refuses to load a module built for another interface version.
#pragma once

#define ORVEN_VERSION_MAJOR 0
#define ORVEN_VERSION_MINOR 0
#define ORVEN_VERSION_PATCH 28

#define ORVEN_MODULE_INTERFACE_VERSION 1
