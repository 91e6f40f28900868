// A script's lines, read from a stream buffer block by block: split at each line
// feed as std::getline splits them (a last line without one is a line, an empty
// file has none), each kept only up to `script_line_kept` bytes.
//
// The rest of a longer line is read and dropped as it passes, so one line costs
// the same few bytes however long it is: a script that is a device or an
// endless file (/dev/zero) is read in the same memory as any other.
//
// Reading takes blocks of what the file's buffer holds: a script's lines are
// short, and a stream's per-line call and checks cost more than finding the
// line feed. A line is handed out where it lies, in the block, and gathered
// into the reader's own string only when it runs over the block's end; either
// stays valid until the next line is read. Each block is searched once for a
// NUL byte, which a script rarely holds, so that a line need not be.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

// The bytes of a line that reading keeps: one more than a script line runs
// (console/commands.h), so that the cut can be told from a line of that length.
inline constexpr std::size_t script_line_kept = 256;

struct ScriptLine {
    std::string_view text; // the line's first bytes, at most script_line_kept of them
    std::size_t length;    // the whole line's length, without its line feed
    char last;             // the whole line's last byte; '\0' for an empty line
    bool holds_nul;        // whether `text` holds a NUL
};

class ScriptReader {
public:
    // `buffer` of `size` bytes holds each block; the reader does not own it.
    ScriptReader(std::streambuf& file, char* buffer, std::size_t size)
        : file(file), buffer(buffer), size(size) {}

    // The next line, or false when the file has no more lines.
    bool next(ScriptLine& line);

private:
    bool fill();
    const char* find(const char* from, char c) const;

    std::streambuf& file;
    char* const buffer;
    const std::size_t size;
    const char* pos = nullptr;
    const char* end = nullptr;
    const char* nul = nullptr; // the block's first NUL from `pos` on, or its end
    std::string gathered;      // the kept part of a line that runs over a block's end
};
