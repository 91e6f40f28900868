/*
 * Builds the whole line first, so a single fwrite carries it.
 */
#include "log/tell_user.h"

#include <cstdio>

void tellUser(const std::string& text) {
    const std::string line = "orven: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
