// The library loader's double: libraries are entries of a table the test fills,
// their establishInterface a function of the test.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "orven/orven_module.h"

namespace doubles {

struct FakeLibrary {
    std::string file_name;                                 // what libraryFileName reports
    ModuleInterface (*establish)(HostServices*) = nullptr; // null: no such export
    std::function<void()> on_release;                      // runs as the library is released
};

// What loadLibrary finds, by the exact path it is given; any other path fails
// with the reason "<path>: no such library".
extern std::map<std::string, FakeLibrary> fake_libraries;
// Paths loaded, and file names of the libraries released, in order.
extern std::vector<std::string> libraries_loaded;
extern std::vector<std::string> libraries_released;
// Libraries loaded and not yet released.
extern int libraries_open;

void resetLibraries();

} // namespace doubles
