// The module interface a module was built for.
//
// A module built with the SDK's header carries `orvenModuleInterfaceVersion`
// (include/orven/orven_module.h), the ORVEN_MODULE_INTERFACE_VERSION it was
// compiled against. The loader (modules/module_host.h) asks here before it calls
// anything in the module: a module built for another interface would read the
// tables wrongly, so it is refused. A module without the symbol, written to the
// published tables alone, is taken as it is.
#pragma once

#include <string>

#include "platform/library.h"

// True when `library` carries no interface version or the host's own. Otherwise
// prints, and puts in `refusal`, the line "<name> was built for module interface
// <N>; this ORVEN has interface <M>", and returns false.
bool interfaceVersionAccepted(LibraryHandle library, const std::string& name, std::string& refusal);
