/*
 * Answers path queries, turning failure into an empty string or false.
 */
#include "platform/directory.h"

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

std::string platform::currentDirectory() {
    // No fixed buffer: grow until the whole path fits.
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Only ERANGE means the buffer was too small.
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

bool platform::isDirectory(const std::string& path) {
    struct stat status {};
    // stat follows links, so a link to a directory counts.
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}
