// A module that needs a function no library gives: the loader, which resolves
// every symbol at load, refuses it.
#include <orven/orven_module.h>

extern "C" void orvenTestNowhere();

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices*) {
    orvenTestNowhere();
    return ModuleInterface{};
}
