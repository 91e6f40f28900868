// The module file check fed arbitrary and mutated ELF files: it must refuse or
// accept every byte string without reading outside it, and give a reason
// exactly when it refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/module_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that AddressSanitizer sees any
    // read past the end of the file.
    std::vector<unsigned char> file(data, data + size);
    std::string reason = "untouched";
    const bool accepted = platform::checkModuleImage(file.data(), file.size(), reason);
    if (accepted != (reason == "untouched") || reason.empty())
        std::abort();
    return 0;
}
