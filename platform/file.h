// Files by path: which file a path names, and opening files for writing so that
// the open never waits. Opening a FIFO for writing waits until some process
// opens it for reading, which may be never; these fail at once instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/signals.h"

namespace platform {

// The file itself, whatever name or link reaches it: two paths of the same
// file give equal identities.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t number = 0;
    bool operator==(const FileIdentity&) const = default;
};
// False when the path cannot be examined.
bool fileIdentity(const std::string& path, FileIdentity& identity);

// Opens the path for writing as fopen's "w" does (created, or emptied, and the
// path's links followed), except that a FIFO no process reads fails at once.
// Null on failure.
std::FILE* openForWriting(const std::string& path);

// A file written by the system's own writes, without a buffer; descriptor -1
// when there is none.
struct OutputFile {
    int descriptor = -1;
};

// Creates the regular file at `path`, or empties the one there, for writing:
// a symbolic link (even one to a regular file), a FIFO, a device or anything
// else that is not a regular file is refused and left as it is. False on failure.
bool createRegularFile(const char* path, OutputFile& file);
// Writes all the bytes; false with the system's reason on failure.
bool writeFile(OutputFile file, const char* data, size_t size, std::string& reason);
void closeFile(OutputFile& file);
// A second descriptor of the same open file, for a signal handler to append
// to; invalid when the file is or when none can be had.
SignalSafeFile signalSafeCopy(OutputFile file);

} // namespace platform
