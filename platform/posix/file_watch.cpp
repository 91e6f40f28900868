/*
 * Follows one file through inotify events on its directory, so a file that is replaced by a
 * rename, or does not exist yet, is still noticed. watchFile sets the single shared watch, and
 * takeFileChange drains the queued events without waiting and sums them up as one change. After it
 * reports lost, nothing is watched until watchFile is called again.
 */
#include "platform/file_watch.h"

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

struct Watch {
    int fd = -1;
    int directory = -1;
    std::string name; // the file's name in its directory
};
Watch watch;

} // namespace

bool platform::watchFile(const std::string& path, std::string& failure) {
    // Dropped first, so a failure below leaves no watch at all.
    stopWatchingFile();
    const std::size_t slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        failure = std::string("cannot watch files: ") + std::strerror(errno);
        return false;
    }
    const int wd = inotify_add_watch(fd, directory.c_str(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (wd < 0) {
        failure = "cannot watch " + directory + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    watch.fd = fd;
    watch.directory = wd;
    watch.name = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
}

void platform::stopWatchingFile() {
    if (watch.fd >= 0)
        close(watch.fd);
    watch = Watch{};
}

platform::FileChange platform::takeFileChange() {
    FileChange change = FileChange::none;
    if (watch.fd < 0)
        return change;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(watch.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Steps on before the tests below, since they may continue; len counts the padded name
            // that follows the header.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                change = FileChange::lost;
                continue;
            }
            // Events for other files are passed over, and lost is final. Otherwise the last event
            // wins: a delete followed by a finished write reports written.
            if (event->len == 0 || watch.name != event->name || change == FileChange::lost)
                continue;
            // A file just created is still being written: its close says when
            // it is whole.
            if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0)
                change = FileChange::written;
            else if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0)
                change = FileChange::removed;
        }
    }
    if (change == FileChange::lost)
        stopWatchingFile();
    return change;
}
