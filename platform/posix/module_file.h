// The check a module file passes before the library loader maps it.
//
// The loader maps a shared object's segments straight from the file, so a file
// cut short or damaged faults inside the loader (SIGBUS) instead of failing.
// `checkModuleImage` reads the file's bytes as the loader would and refuses
// what the loader could not map safely. Pure: no file, no global, so it is
// tested and fuzzed on bytes alone.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Whether `data` (a whole file of `size` bytes) is an ELF shared object of this
// machine's class, byte order and architecture (64-bit, little-endian, x86-64,
// ET_DYN) whose program headers and loadable segments lie inside the file.
// On failure `reason` says what is wrong, as one short phrase for the log
// (for example "file ends inside segment 2"); on success it is left alone.
bool checkModuleImage(const unsigned char* data, size_t size, std::string& reason);

// Whether the library search path (RPATH or RUNPATH) of `data`, a file that
// passes checkModuleImage, names $ORIGIN, the directory the file is loaded
// from: such a module finds its own libraries next to its file. False for a
// file that fails the check.
bool moduleImageSearchesOrigin(const unsigned char* data, size_t size);

} // namespace platform
