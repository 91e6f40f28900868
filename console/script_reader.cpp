#include "console/script_reader.h"

#include <algorithm>
#include <cstring>

bool ScriptReader::next(ScriptLine& line) {
    gathered.clear();
    line = ScriptLine{{}, 0, '\0', false};
    bool read_any = false;
    for (;;) {
        if (pos == end && !fill()) {
            line.text = gathered;
            return read_any;
        }
        const auto* feed =
            static_cast<const char*>(std::memchr(pos, '\n', static_cast<std::size_t>(end - pos)));
        const char* stop = feed != nullptr ? feed : end;
        const std::size_t room = script_line_kept - std::min(line.length, script_line_kept);
        const std::string_view part(pos, static_cast<std::size_t>(stop - pos));
        // Only a NUL in what is kept matters.
        if (nul < pos + std::min(part.size(), room)) {
            line.holds_nul = true;
            nul = find(stop, '\0');
        } else if (nul < stop) {
            nul = find(stop, '\0');
        }
        pos = feed != nullptr ? feed + 1 : end;
        if (!part.empty()) {
            line.last = part.back();
            line.length += part.size();
        }
        if (feed != nullptr && !read_any) {
            line.text = part.substr(0, room);
            return true;
        }
        gathered.append(part.substr(0, room));
        read_any = true;
        if (feed != nullptr) {
            line.text = gathered;
            return true;
        }
    }
}

// Reads the next block: what the file holds now, at least a byte unless it has
// ended, and no more, so that a pipe's lines run as they arrive.
bool ScriptReader::fill() {
    if (file.sgetc() == std::char_traits<char>::eof())
        return false;
    const std::streamsize ready = std::min(file.in_avail(), static_cast<std::streamsize>(size));
    const std::streamsize got = file.sgetn(buffer, ready);
    if (got <= 0)
        return false;
    pos = buffer;
    end = buffer + got;
    nul = find(pos, '\0');
    return true;
}

// The first `c` from `from` on in the block, or its end.
const char* ScriptReader::find(const char* from, char c) const {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
}
