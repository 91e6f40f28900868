// Linked into a recorder variant, this makes it a module built for the module
// interface after the host's: its strong definition takes the place of the weak
// one that orven_module.h gives every source file of the recorder.
#include <cstdint>

#include <orven/version.h>

extern "C" __attribute__((visibility("default"))) const uint32_t orvenModuleInterfaceVersion =
    ORVEN_MODULE_INTERFACE_VERSION + 1;
