// The script reader on arbitrary bytes, against a model of what it must give.
// The first byte sets the block size the reader reads through (1 to 320 bytes,
// either side of the bytes a line keeps), the second how much the stream holds
// at a time (a file's whole content, or a pipe's few bytes); the rest is the
// script. Every line must be std::getline's line of the script: its first
// `script_line_kept` bytes, its whole length, its last byte, and whether what
// is kept holds a NUL; and no line may be left over or made up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "console/script_reader.h"

namespace {

// Hands out the script `chunk` bytes at a time, as a pipe hands out what has
// arrived: in_avail tells only what the current chunk still holds.
class ChunkedScript : public std::streambuf {
public:
    ChunkedScript(std::string_view data, std::size_t chunk) : data(data), chunk(chunk) {}

protected:
    int_type underflow() override {
        if (next == data.size())
            return traits_type::eof();
        const std::size_t length = std::min(chunk, data.size() - next);
        char* begin = const_cast<char*>(data.data()) + next;
        setg(begin, begin, begin + length);
        next += length;
        return traits_type::to_int_type(*begin);
    }

private:
    std::string_view data;
    std::size_t chunk;
    std::size_t next = 0;
};

// The lines std::getline reads from `script`.
std::vector<std::string_view> modelLines(std::string_view script) {
    std::vector<std::string_view> lines;
    while (!script.empty()) {
        const std::size_t feed = script.find('\n');
        lines.push_back(script.substr(0, feed));
        script.remove_prefix(feed == std::string_view::npos ? script.size() : feed + 1);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const std::size_t block = 1 + data[0] % 320;
    const std::size_t chunk = data[1] < 128 ? SIZE_MAX : 1 + data[1] % 128;
    const std::string_view script(reinterpret_cast<const char*>(data + 2), size - 2);

    ChunkedScript file(script, chunk);
    std::vector<char> buffer(block);
    ScriptReader reader(file, buffer.data(), buffer.size());
    for (std::string_view expected : modelLines(script)) {
        ScriptLine line{};
        if (!reader.next(line))
            std::abort(); // a line left over
        const std::string_view kept = expected.substr(0, script_line_kept);
        if (line.text != kept || line.length != expected.size() ||
            line.last != (expected.empty() ? '\0' : expected.back()) ||
            line.holds_nul != (kept.find('\0') != std::string_view::npos))
            std::abort();
    }
    ScriptLine line{};
    if (reader.next(line) || reader.next(line))
        std::abort(); // a line made up, or one after the end
    return 0;
}
