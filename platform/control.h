// The control socket: console lines that tools send to a running ORVEN
// (`orven --send LINE`), and the sending itself.
//
// Each ORVEN listens on a Unix stream socket of its own, "<pid>.sock" in a
// directory only its user may enter: "$XDG_RUNTIME_DIR/orven", or
// "/tmp/orven-<uid>" when XDG_RUNTIME_DIR is unset or cannot be used. A link beside it, named
// after ORVEN's start directory, points to the socket of the ORVEN started
// there last, so that a tool finds it from that directory. The socket is 0600,
// and a connection from another user is closed unread.
//
// A request is one line, ended by a line feed or by the sender's end of
// writing; the reply is the console lines it printed, each ended by a line
// feed, and then the end of the connection. A line longer than
// `control_line_limit`, or holding a NUL byte, is answered with one line that
// says why and is not run; so is a connection that sends no whole line within
// a few seconds. Nothing here waits: the main loop polls at its safe point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::size_t control_line_limit = 4096;

// A whole line a tool sent, waiting for its answer.
struct ControlRequest {
    int connection;
    std::string line;
};

// Starts listening for ORVEN started in `start_directory`. False, with
// `failure` saying why, when the socket cannot be made; ORVEN then runs
// without one.
bool openControlSocket(const std::string& start_directory, std::string& failure);
// Stops listening, closes every connection and removes the socket and, when it
// still points to this ORVEN, the start directory's link. Nothing without a
// socket.
void closeControlSocket();
// The socket's path; empty without one.
std::string controlSocketPath();

// Accepts new connections and reads what the open ones sent, without waiting;
// returns the requests now whole, oldest first. Connections refused or too
// slow are answered and closed here.
std::vector<ControlRequest> pollControlSocket();
// Writes the reply's lines and closes the connection (a tool that does not
// read is given up on after a second).
void answerControlRequest(int connection, const std::vector<std::string>& lines);

// Sends `line` to the ORVEN of this user started in `directory`, or to the one
// of process `pid` when it is not 0, and collects its reply. False, with
// `failure` saying why, when there is no such ORVEN or it does not answer.
bool sendControlLine(const std::string& directory, int64_t pid, const std::string& line, std::string& reply,
                     std::string& failure);

} // namespace platform
