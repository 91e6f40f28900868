// A library that loads but is no module: it defines establishInterfaces, not
// establishInterface (and orven_add_module exports neither).
#include <orven/orven_module.h>

extern "C" ORVEN_EXPORT int establishInterfaces() {
    return 1;
}
