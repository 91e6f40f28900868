#include "console/text_lines.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace {
// Blocks start small, so that a short list costs little, and double up to the
// largest, which malloc maps on its own and returns to the system when freed.
constexpr std::size_t first_block_size = 4096;
constexpr std::size_t largest_block_size = std::size_t{1} << 20;
} // namespace

std::ostream& operator<<(std::ostream& stream, TextLine line) {
    return stream << std::string_view(line);
}

TextLines::TextLines(const TextLines& other) {
    *this = other;
}

TextLines::TextLines(TextLines&& other) noexcept {
    swap(other);
}

TextLines& TextLines::operator=(const TextLines& other) {
    if (this == &other)
        return *this;
    clear();
    entries.reserve(other.size());
    for (TextLine line : other)
        push_back(line);
    return *this;
}

TextLines& TextLines::operator=(TextLines&& other) noexcept {
    TextLines moved(std::move(other));
    swap(moved);
    return *this;
}

TextLines::~TextLines() = default;

TextLine TextLines::at(std::size_t index) const {
    if (index >= entries.size())
        throw std::out_of_range("TextLines::at");
    return (*this)[index];
}

char* TextLines::room(std::size_t length) {
    const std::size_t needed = length + 1;
    const std::size_t next_size =
        newest_block_size == 0 ? first_block_size : std::min(2 * newest_block_size, largest_block_size);
    if (needed > next_size) {
        // A line larger than a block gets one of its own, placed before the
        // newest, whose room stays for the lines after it.
        std::unique_ptr<char[]> own(new char[needed]);
        char* text = own.get();
        blocks.insert(blocks.empty() ? blocks.end() : blocks.end() - 1, std::move(own));
        return text;
    }
    // Uninitialised: the lines write every byte they use.
    blocks.emplace_back(new char[next_size]);
    newest_block_size = next_size;
    free_begin = blocks.back().get();
    free_end = free_begin + next_size;
    return free_begin;
}

void TextLines::cutBack(std::size_t length) {
    Entry& newest = entries.back();
    if (length >= newest.length)
        return;
    // The line's own bytes: it was written through append, not shared.
    const_cast<char*>(newest.text)[length] = '\0';
    newest.length = length;
}

void TextLines::assign(std::size_t count, std::string_view text) {
    clear();
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        push_back(text);
}

void TextLines::resize(std::size_t count) {
    if (count <= entries.size())
        entries.resize(count);
    else
        entries.resize(count, Entry{"", 0});
}

void TextLines::reserve(std::size_t count) {
    entries.reserve(count);
}

void TextLines::clear() {
    entries.clear();
    if (newest_block_size == 0) {
        releaseBlocks(); // only lines of a block of their own, if any
        return;
    }
    // The newest block is the largest a list of this size has needed.
    std::unique_ptr<char[]> newest = std::move(blocks.back());
    blocks.clear();
    blocks.push_back(std::move(newest));
    free_begin = blocks.back().get();
    free_end = free_begin + newest_block_size;
}

void TextLines::shrink_to_fit() {
    entries.shrink_to_fit();
    if (entries.empty())
        releaseBlocks();
}

void TextLines::releaseBlocks() {
    blocks.clear();
    blocks.shrink_to_fit();
    free_begin = free_end = nullptr;
    newest_block_size = 0;
}

void TextLines::swap(TextLines& other) noexcept {
    entries.swap(other.entries);
    blocks.swap(other.blocks);
    std::swap(free_begin, other.free_begin);
    std::swap(free_end, other.free_end);
    std::swap(newest_block_size, other.newest_block_size);
}

TextLines::operator std::vector<std::string>() const {
    std::vector<std::string> strings;
    strings.reserve(entries.size());
    for (TextLine line : *this)
        strings.emplace_back(line);
    return strings;
}

bool operator==(const TextLines& lines, const std::vector<std::string>& strings) {
    return std::equal(lines.begin(), lines.end(), strings.begin(), strings.end(),
                      [](TextLine line, const std::string& string) { return line == string; });
}
