/*
 * Lets a module through unless it exports an interface version that differs from the host's.
 */
#include "modules/interface_version.h"

#include <cstdint>

#include "console/console_buffer.h"
#include "orven/version.h"

bool interfaceVersionAccepted(LibraryHandle library, const std::string& name, std::string& refusal) {
    // The symbol names a variable, so the address found is read as data and no module function is
    // called.
    const auto* version =
        static_cast<const uint32_t*>(platform::libraryProc(library, "orvenModuleInterfaceVersion"));
    if (version == nullptr || *version == ORVEN_MODULE_INTERFACE_VERSION)
        return true;
    refusal = name + " was built for module interface " + std::to_string(*version) +
              "; this ORVEN has interface " + std::to_string(ORVEN_MODULE_INTERFACE_VERSION);
    consolePrint(refusal);
    return false;
}
