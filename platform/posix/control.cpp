#include "platform/control.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long a connection may take to send its line, and how many may wait at
// once: a tool sends its line at once, so these bound only a stuck or hostile
// one.
constexpr auto line_deadline = std::chrono::seconds(5);
constexpr std::size_t connections_held = 16;
// How long a tool waits for ORVEN's answer: a line runs at the next frame, but
// a script it starts may take a while.
constexpr int reply_wait_ms = 60000;

struct Connection {
    int fd;
    std::string received;
    Clock::time_point opened;
};

struct Listener {
    int fd = -1;
    std::string socket_path;
    std::string link_path;
    std::vector<Connection> connections;
};
Listener listener;

std::string errorText() {
    return std::strerror(errno);
}

// Whether `directory` is, or now is, a directory of this user's that no one
// else may enter; `failure` says why not.
bool privateDirectory(const std::string& directory, std::string& failure) {
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        failure = "cannot make " + directory + ": " + errorText();
        return false;
    }
    // Under /tmp anyone could have made it first.
    struct stat status {};
    if (lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & 077) != 0) {
        failure = directory + " is not a directory of this user's alone";
        return false;
    }
    return true;
}

// The directory of this user's sockets, made if need be: in XDG_RUNTIME_DIR,
// or where that is unset or cannot be used, under /tmp. Empty, with
// `failure`, when neither serves.
std::string socketDirectory(std::string& failure) {
    std::vector<std::string> candidates;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0')
        candidates.push_back(std::string(runtime) + "/orven");
    candidates.push_back("/tmp/orven-" + std::to_string(geteuid()));
    failure.clear();
    for (const std::string& directory : candidates) {
        std::string why;
        if (privateDirectory(directory, why))
            return directory;
        failure += (failure.empty() ? "" : "; ") + why;
    }
    return {};
}

// The link's name for a start directory: the directory's FNV-1a hash, since
// a path may be longer than a socket's name may be.
std::string linkName(std::string start_directory) {
    // "/game/" and "/game" are one directory.
    while (start_directory.size() > 1 && start_directory.back() == '/')
        start_directory.pop_back();
    uint64_t hash = 14695981039346656037u;
    for (const unsigned char c : start_directory)
        hash = (hash ^ c) * 1099511628211u;
    char name[32];
    std::snprintf(name, sizeof name, "dir-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

bool fitsAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += static_cast<std::size_t>(wrote);
    }
}

// Answers a connection that will not get its line run, and closes it.
void refuse(int fd, const std::string& why) {
    writeAll(fd, "orven: " + why + "\n");
    close(fd);
}

bool sameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

void acceptConnections() {
    for (;;) {
        const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (!sameUser(fd)) {
            close(fd);
            continue;
        }
        if (listener.connections.size() >= connections_held) {
            refuse(fd, "busy: too many tools are connected");
            continue;
        }
        listener.connections.push_back(Connection{fd, {}, Clock::now()});
    }
}

// Reads what the connection has sent; true when its request is complete (or
// it was refused and closed, with `line` left empty and `fd` -1).
bool readConnection(Connection& connection, std::string& line) {
    char buffer[4096];
    bool ended = false;
    for (;;) {
        const ssize_t got = recv(connection.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            connection.received.append(buffer, static_cast<std::size_t>(got));
            if (connection.received.find('\n') != std::string::npos ||
                connection.received.size() > platform::control_line_limit)
                break;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        ended = got == 0;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            ended = true;
        break;
    }
    const std::size_t end = connection.received.find('\n');
    const bool whole = end != std::string::npos || (ended && !connection.received.empty());
    if (!whole) {
        if (connection.received.size() > platform::control_line_limit) {
            refuse(connection.fd,
                   "line refused: longer than " + std::to_string(platform::control_line_limit) + " bytes");
        } else if (ended) {
            close(connection.fd); // gone before it sent a line
        } else if (Clock::now() - connection.opened > line_deadline) {
            refuse(connection.fd, "no line came");
        } else {
            return false;
        }
        connection.fd = -1;
        return true;
    }
    line = connection.received.substr(0, std::min(end, connection.received.size()));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > platform::control_line_limit) {
        refuse(connection.fd,
               "line refused: longer than " + std::to_string(platform::control_line_limit) + " bytes");
        connection.fd = -1;
    } else if (line.find('\0') != std::string::npos) {
        refuse(connection.fd, "line refused: it holds a NUL byte");
        connection.fd = -1;
    }
    return true;
}

} // namespace

bool platform::openControlSocket(const std::string& start_directory, std::string& failure) {
    if (listener.fd >= 0)
        return true;
    const std::string directory = socketDirectory(failure);
    if (directory.empty())
        return false;
    const std::string socket_path = directory + "/" + std::to_string(getpid()) + ".sock";
    sockaddr_un address{};
    if (!fitsAddress(socket_path, address)) {
        failure = socket_path + " is too long for a socket's name";
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failure = "cannot make a socket: " + errorText();
        return false;
    }
    // A socket left by a process of the same number that ended without
    // removing it is in the way.
    unlink(socket_path.c_str());
    // 0600 from the start: no other user may connect, even for a moment.
    const mode_t mask = umask(0177);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    umask(mask);
    if (!bound || listen(fd, 8) != 0) {
        failure = "cannot listen on " + socket_path + ": " + errorText();
        close(fd);
        return false;
    }
    // The link goes in place at once, so that it always names a socket.
    const std::string link_path = directory + "/" + linkName(start_directory);
    const std::string new_link = link_path + "." + std::to_string(getpid());
    unlink(new_link.c_str());
    if (symlink((std::to_string(getpid()) + ".sock").c_str(), new_link.c_str()) != 0 ||
        rename(new_link.c_str(), link_path.c_str()) != 0) {
        failure = "cannot link " + link_path + ": " + errorText();
        unlink(new_link.c_str());
        unlink(socket_path.c_str());
        close(fd);
        return false;
    }
    listener.fd = fd;
    listener.socket_path = socket_path;
    listener.link_path = link_path;
    return true;
}

void platform::closeControlSocket() {
    if (listener.fd < 0)
        return;
    for (const Connection& connection : listener.connections)
        close(connection.fd);
    listener.connections.clear();
    close(listener.fd);
    listener.fd = -1;
    char target[64] = {};
    const ssize_t length = readlink(listener.link_path.c_str(), target, sizeof target - 1);
    const std::string ours = std::to_string(getpid()) + ".sock";
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == ours)
        unlink(listener.link_path.c_str());
    unlink(listener.socket_path.c_str());
    listener.socket_path.clear();
    listener.link_path.clear();
}

std::string platform::controlSocketPath() {
    return listener.socket_path;
}

std::vector<platform::ControlRequest> platform::pollControlSocket() {
    std::vector<ControlRequest> requests;
    if (listener.fd < 0)
        return requests;
    acceptConnections();
    for (auto it = listener.connections.begin(); it != listener.connections.end();) {
        std::string line;
        if (!readConnection(*it, line)) {
            ++it;
            continue;
        }
        if (it->fd >= 0)
            requests.push_back(ControlRequest{it->fd, std::move(line)});
        it = listener.connections.erase(it);
    }
    return requests;
}

void platform::answerControlRequest(int connection, const std::vector<std::string>& lines) {
    // The reply is written whole, waiting at most a second for a tool that
    // reads slowly.
    const int flags = fcntl(connection, F_GETFL);
    fcntl(connection, F_SETFL, flags & ~O_NONBLOCK);
    const timeval patience{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    std::string reply;
    for (const std::string& line : lines)
        reply.append(line).push_back('\n');
    writeAll(connection, reply);
    close(connection);
}

bool platform::sendControlLine(const std::string& directory, int64_t pid, const std::string& line,
                               std::string& reply, std::string& failure) {
    std::string unused;
    const std::string sockets = socketDirectory(unused);
    const std::string path = sockets + "/" + (pid != 0 ? std::to_string(pid) + ".sock" : linkName(directory));
    const std::string whose = pid != 0 ? "is process " + std::to_string(pid) : "was started in " + directory;
    sockaddr_un address{};
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sockets.empty() || !fitsAddress(path, address) || fd < 0 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        failure = "no running ORVEN of this user " + whose;
        if (fd >= 0)
            close(fd);
        return false;
    }
    writeAll(fd, line + "\n");
    shutdown(fd, SHUT_WR);
    reply.clear();
    char buffer[4096];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, reply_wait_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            failure = "the ORVEN that " + whose + " did not answer";
            close(fd);
            return false;
        }
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
}
