#include "console/tool_lines.h"

#include <algorithm>
#include <vector>

#include "console/commands.h"
#include "console/console_buffer.h"
#include "log/boot_log.h"
#include "platform/control.h"

void openToolLines(const std::string& start_directory) {
    std::string failure;
    if (!platform::openControlSocket(start_directory, failure))
        boot_log << "control socket: " << failure << "; running without one" << logEnd;
}

void closeToolLines() {
    platform::closeControlSocket();
}

void runToolLines() {
    for (const platform::ControlRequest& request : platform::pollControlSocket()) {
        const std::size_t before = console_buffer.size();
        const uint64_t clears = console_clears;
        if (on_tool_line != nullptr)
            on_tool_line(request.line);
        consoleExecute(request.line);
        // What the line printed: the entries past `before`, or after a `cls`
        // every entry there is now.
        const std::size_t first = clears == console_clears ? std::min(before, console_buffer.size()) : 0;
        std::vector<std::string> printed;
        printed.reserve(console_buffer.size() - first);
        for (std::size_t i = first; i < console_buffer.size(); ++i)
            printed.emplace_back(console_buffer[i]);
        platform::answerControlRequest(request.connection, printed);
    }
}
