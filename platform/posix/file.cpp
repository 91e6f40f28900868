/*
 * Opens output files with O_NONBLOCK and makes the descriptor blocking again before handing it
 * out, as a stdio stream or inside an OutputFile. An OutputFile goes from createRegularFile
 * through writeFile to closeFile, and a descriptor of -1 means it holds no file.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opened with O_NONBLOCK, so that a FIFO without a reader fails (ENXIO) rather
// than waits; once open, writes wait as they should.
bool makeBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

void closeDescriptor(int fd) {
    // close may change errno, which would hide the error of the step that failed.
    const int saved = errno;
    close(fd);
    errno = saved;
}

} // namespace

bool platform::fileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return false;
    identity = FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    return true;
}

std::FILE* platform::openForWriting(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = makeBlocking(fd) ? fdopen(fd, "w") : nullptr;
    if (file == nullptr)
        closeDescriptor(fd);
    return file;
}

bool platform::createRegularFile(const char* path, OutputFile& file) {
    // Not O_TRUNC: what the path names is looked at before anything is emptied.
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat status {};
    // The order matters: a device or FIFO is turned away before ftruncate, so only a regular file
    // is emptied.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ftruncate(fd, 0) != 0 || !makeBlocking(fd)) {
        closeDescriptor(fd);
        return false;
    }
    file.descriptor = fd;
    return true;
}

bool platform::writeFile(OutputFile file, const char* data, size_t size, std::string& reason) {
    while (size > 0) {
        // write may take less than it is given: with 10 bytes to go and 4 taken, the next round
        // starts 4 further on with 6 left. After a failure, what was already written stays in the
        // file.
        const ssize_t written = write(file.descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            reason = written < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void platform::closeFile(OutputFile& file) {
    if (file.descriptor >= 0)
        close(file.descriptor);
    file.descriptor = -1;
}

platform::SignalSafeFile platform::signalSafeCopy(OutputFile file) {
    // The duplicate stays open after closeFile and shares the file offset with the original. It is
    // -1 when there is no file or fcntl fails.
    return SignalSafeFile{file.descriptor >= 0 ? fcntl(file.descriptor, F_DUPFD_CLOEXEC, 0) : -1};
}
