// A library that loads but is no module: its one export is not establishInterface.
#include <orven/orven_module.h>

extern "C" ORVEN_EXPORT int establishInterfaces() {
    return 1;
}
