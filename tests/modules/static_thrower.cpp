// A module whose static constructor never returns to the loader: it throws out
// of it (which ends in std::terminate), or with STATIC_ABORT calls abort.
#include <cstdlib>
#include <stdexcept>

#include <orven/orven_module.h>

namespace {

struct Fails {
    Fails() {
#ifdef STATIC_ABORT
        std::abort();
#else
        throw std::runtime_error("thrown from a static constructor");
#endif
    }
};
Fails fails;

} // namespace

ModuleInterface establishInterface(HostServices*) {
    return ModuleInterface{};
}
