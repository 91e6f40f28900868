/*
 * Turns a run into text lines and such text back into a Record. RecordWriter appends one line per
 * event and depends on the order of its calls: start, then for each frame its tool lines, the
 * frame, and each tick followed by its input records. readRecord walks the text once and hangs
 * each entry on the latest frame or tick, so position alone says what belongs to what. Both sides
 * share the escaping of console lines and the format number, and a change to an entry's layout
 * must be made in both.
 */
#include "app/run_record.h"

#include <charconv>
#include <cstring>

#include "platform/file.h"

namespace {

const char* const magic = "orven-record";

// Console lines are written as one line of the record each: a backslash, a
// line feed and a carriage return within them are escaped.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The backslash itself must be escaped, or a typed backslash followed by "n" would read
        // back as a line feed.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Undoes `escaped`. False for a backslash at the very end or before a character other than a
// backslash, "n" or "r"; `out` then holds only the part before it.
bool unescaped(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        if (text[i] == '\\')
            out += '\\';
        else if (text[i] == 'n')
            out += '\n';
        else if (text[i] == 'r')
            out += '\r';
        else
            return false;
    }
    return true;
}

// The words of a line, split at single blanks.
std::vector<std::string> fields(const std::string& line) {
    // The result has at least one word, so callers may use words[0] even for an empty line. Two
    // blanks in a row give an empty word between them: "a  b" becomes "a", "", "b".
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', at);
        out.push_back(line.substr(at, blank - at));
        if (blank == std::string::npos)
            return out;
        at = blank + 1;
    }
}

// The whole text must be the number: "12x" stops before the end and fails, as do a leading blank
// or plus sign and a value too large for `Number`. A minus sign passes only for signed types, so
// callers check the range themselves.
template <typename Number>
bool number(const std::string& text, Number& value) {
    const char* const end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && stop == end && !text.empty();
}

std::string decimal(uint32_t value) {
    return std::to_string(value);
}

} // namespace

std::string recordChecksum(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "-";
    uint64_t hash = 14695981039346656037ull;
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        for (std::size_t i = 0; i < got; ++i) {
            // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed
            // and would change the upper bits of the hash too.
            hash ^= static_cast<unsigned char>(buffer[i]);
            hash *= 1099511628211ull;
        }
        // A short read ends the loop; a file of exactly 65536 bytes takes a second read, which
        // returns 0.
        if (got < sizeof buffer)
            break;
    }
    std::fclose(file);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool readRecord(const std::string& text, Record& record, std::string& error) {
    record = Record();
    // Once this holds, the search for a line feed in the loop below succeeds for every line. An
    // empty text passes here and is refused at the end for its missing header.
    if (!text.empty() && text.back() != '\n') {
        error = "the record ends inside a line (the file is cut short)";
        return false;
    }
    std::vector<std::string> pending_lines; // tool lines before the next frame
    bool header_done = false;
    int64_t line_number = 0;
    std::size_t at = 0;
    const auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(line_number) + ": " + why;
        return false;
    };
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        if (record.ended)
            return fail("an entry after the end");
        const std::vector<std::string> words = fields(line);
        const std::string& kind = words[0];
        if (line_number == 1) {
            int version = 0;
            if (words.size() != 2 || kind != magic || !number(words[1], version))
                return fail("not an ORVEN record");
            if (version != record_format_version)
                return fail("record format " + words[1] + ", this ORVEN reads format " +
                            std::to_string(record_format_version));
            continue;
        }
        // Header lines may come in any order until "start", and a repeated one replaces the
        // earlier value. Without a fixed-fps line the rate stays 0.
        if (!header_done) {
            if (kind == "version" && words.size() >= 2) {
                // Taken from the line and not from the words, so a version may contain blanks.
                record.header.version = line.substr(kind.size() + 1);
            } else if (kind == "fixed-fps" && words.size() == 2) {
                if (!number(words[1], record.header.fixed_fps) || record.header.fixed_fps < 0)
                    return fail("a wrong frame rate");
            } else if (kind == "module" && words.size() == 3 && !words[1].empty() && !words[2].empty()) {
                record.header.module = words[1];
                record.header.checksum = words[2];
            } else if (kind == "start" && words.size() == 1) {
                if (record.header.version.empty() || record.header.module.empty())
                    return fail("the header lacks the version or the module");
                header_done = true;
            } else {
                return fail("a damaged header line");
            }
            continue;
        }
        if (kind == "f" && words.size() == 2) {
            RecordedFrame frame;
            if (!number(words[1], frame.nanoseconds) || frame.nanoseconds < 0)
                return fail("a wrong clock reading");
            // Equal readings are allowed: 5 after 5 passes, 4 after 5 does not.
            if (!record.frames.empty() && frame.nanoseconds < record.frames.back().nanoseconds)
                return fail("the clock runs backwards");
            // The swap also leaves the list empty for the next frame.
            frame.tool_lines.swap(pending_lines);
            record.frames.push_back(std::move(frame));
        } else if (kind == "l" || kind == "c") {
            std::string console_line;
            // A bare "l" has one character, and substr(2) on it would throw; it counts as an empty
            // console line.
            if (!unescaped(line.size() > 2 ? line.substr(2) : std::string(), console_line))
                return fail("a wrongly escaped console line");
            // A typed line is typed again by its keys: the record names it for
            // a person reading it.
            if (kind == "l")
                pending_lines.push_back(console_line);
        } else if (kind == "t" && words.size() == 2) {
            RecordedTick tick;
            if (record.frames.empty())
                return fail("a tick before the first frame");
            if (!number(words[1], tick.number) || tick.number < 1)
                return fail("a wrong tick number");
            record.frames.back().ticks.push_back(std::move(tick));
        } else if ((kind == "k" || kind == "m") && words.size() == 5) {
            // Input goes to the last tick of the last frame, so a new "f" line needs its own "t"
            // before any "k" or "m".
            if (record.frames.empty() || record.frames.back().ticks.empty())
                return fail("an input record outside a tick");
            DIDEVICEOBJECTDATA data{};
            if (!number(words[1], data.dwOfs) || !number(words[2], data.dwData) ||
                !number(words[3], data.dwTimeStamp) || !number(words[4], data.dwSequence))
                return fail("a damaged input record");
            RecordedTick& tick = record.frames.back().ticks.back();
            (kind == "k" ? tick.keyboard : tick.mouse).push_back(data);
        } else if ((kind == "a" && words.size() == 2 && (words[1] == "0" || words[1] == "1")) ||
                   (kind == "x" && words.size() == 1)) {
            // Focus and close messages: the frames and ticks around them are
            // what the replay needs.
        } else if (kind == "end" && words.size() == 1) {
            record.ended = true;
        } else {
            return fail("an unknown entry \"" + line.substr(0, 40) + "\"");
        }
    }
    // A missing "end" is no error: `ended` stays false and the frames read so far are kept.
    if (!header_done)
        return fail("the header is cut short");
    return true;
}

bool RecordWriter::start(const std::string& path, const RecordHeader& header, std::string& error) {
    // Ends a record still being written, so that it gets its end line before the handle is
    // replaced.
    stop();
    file = platform::openForWriting(path);
    if (file == nullptr) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    ticks = 0;
    framed = false;
    line(std::string(magic) + " " + std::to_string(record_format_version));
    line("version " + header.version);
    line("fixed-fps " + std::to_string(header.fixed_fps));
    line("module " + header.module + " " + header.checksum);
    line("start");
    // Flushes the header at once, so it survives a crash before the first frame.
    frameEnded();
    return true;
}

void RecordWriter::stop() {
    if (file == nullptr)
        return;
    line("end");
    std::fclose(file);
    // Makes a second stop, such as the destructor's, do nothing.
    file = nullptr;
}

// Needs an open file, which the callers check. The text must hold no line feed, hence the escaping
// of console lines.
void RecordWriter::line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fputc('\n', file);
}

void RecordWriter::toolLine(const std::string& text) {
    if (file != nullptr)
        line("l " + escaped(text));
}

void RecordWriter::frame(int64_t nanoseconds) {
    if (file == nullptr)
        return;
    line("f " + std::to_string(nanoseconds));
    framed = true;
}

void RecordWriter::tick() {
    // The count rises only when a tick is written, so the first one after a frame is "t 1". Ticks
    // before the first frame are left out because readRecord refuses them.
    if (file != nullptr && framed)
        line("t " + std::to_string(++ticks));
}

void RecordWriter::records(bool keyboard, const DIDEVICEOBJECTDATA* data, int count) {
    // Input that arrives before the first written tick is dropped, as it would have no tick to
    // belong to.
    if (file == nullptr || ticks == 0)
        return;
    for (int i = 0; i < count; ++i)
        line(std::string(keyboard ? "k " : "m ") + decimal(data[i].dwOfs) + " " + decimal(data[i].dwData) +
             " " + decimal(data[i].dwTimeStamp) + " " + decimal(data[i].dwSequence));
}

void RecordWriter::typedLine(const std::string& text) {
    if (file != nullptr)
        line("c " + escaped(text));
}

void RecordWriter::focus(bool active) {
    if (file != nullptr)
        line(active ? "a 1" : "a 0");
}

void RecordWriter::close() {
    if (file != nullptr)
        line("x");
}

void RecordWriter::frameEnded() {
    if (file != nullptr)
        std::fflush(file);
}
