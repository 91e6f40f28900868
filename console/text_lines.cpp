#include "console/text_lines.h"

#include "platform/memory.h"

#include <algorithm>
#include <new>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace {
// Blocks start small, so that a short list costs little, and double up to
// 1 MiB. A list that has filled many of those goes on in blocks of 2 MiB: the
// newest block's unused room, up to a block, is then small beside what the
// list holds. From first_paged_block_size on a block is whole pages from the
// system, made present at once and returned to it when freed; below it, from
// the heap, as are the index's 32 KiB pages: a million lines' index is some 250
// of them a list, and mapping and unmapping each cost more than its faults.
constexpr std::size_t first_block_size = 4096;
constexpr std::size_t doubled_block_size = std::size_t{1} << 20;
constexpr std::size_t large_block_size = std::size_t{2} << 20;
constexpr std::size_t blocks_before_large = 17; // the 9 that double, then 8 MiB of 1 MiB ones
constexpr std::size_t first_paged_block_size = std::size_t{64} << 10;

// What an empty line's slot points to when no block holds it (`resize`): a
// zero length, then the NUL.
constexpr char empty_line[5] = {};
} // namespace

std::ostream& operator<<(std::ostream& stream, TextLine line) {
    return stream << std::string_view(line);
}

TextLines::Block::Block(std::size_t size) : size(size) {
    if (size < first_paged_block_size) {
        // Uninitialised: the lines write every byte they use.
        bytes = new char[size];
        return;
    }
    bytes = static_cast<char*>(platform::allocatePages(size));
    if (bytes == nullptr)
        throw std::bad_alloc();
}

TextLines::Block::~Block() {
    if (size < first_paged_block_size)
        delete[] bytes;
    else
        platform::freePages(bytes, size);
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
    reserve(other.size());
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
    if (index >= count)
        throw std::out_of_range("TextLines::at");
    return (*this)[index];
}

std::size_t TextLines::longLength(const char* text) {
    std::size_t length;
    std::memcpy(&length, text - length_bytes - sizeof length, sizeof length);
    return length;
}

char* TextLines::room(std::size_t length) {
    const bool long_text = length >= long_line;
    const std::size_t front = length_bytes + (long_text ? sizeof(std::size_t) : 0);
    const std::size_t needed = front + length + 1;
    const std::size_t largest = blocks.size() < blocks_before_large ? doubled_block_size : large_block_size;
    const std::size_t next_size =
        newest_block_size == 0 ? first_block_size : std::min(2 * newest_block_size, largest);
    char* start;
    if (needed > next_size) {
        // A line larger than a block gets one of its own, placed before the
        // newest, whose room stays for the lines after it.
        Block own(needed);
        start = own.data();
        blocks.insert(blocks.empty() ? blocks.end() : blocks.end() - 1, std::move(own));
    } else {
        blocks.emplace_back(next_size);
        newest_block_size = next_size;
        start = blocks.back().data();
        free_begin = start + needed;
        free_end = start + next_size;
    }
    char* const text = start + front;
    const uint32_t stored = long_text ? long_line : static_cast<uint32_t>(length);
    std::memcpy(text - length_bytes, &stored, length_bytes);
    if (long_text)
        std::memcpy(start, &length, sizeof length);
    return text;
}

void TextLines::addPage() {
    pages.emplace_back(page_size * sizeof(Entry));
}

void TextLines::cutBack(std::size_t length) {
    char* const text = const_cast<char*>(back().data());
    if (length >= lengthOf(text))
        return;
    // The line's own bytes, written through append. A length that fits the
    // 4 bytes goes there, whichever form the line had.
    if (length < long_line) {
        const uint32_t stored = static_cast<uint32_t>(length);
        std::memcpy(text - length_bytes, &stored, length_bytes);
    } else {
        std::memcpy(text - length_bytes - sizeof length, &length, sizeof length);
    }
    text[length] = '\0';
}

void TextLines::assign(std::size_t lines, std::string_view text) {
    clear();
    reserve(lines);
    for (std::size_t i = 0; i < lines; ++i)
        push_back(text);
}

void TextLines::resize(std::size_t lines) {
    reserve(lines);
    for (; count < lines; ++count)
        slots(count >> page_bits)[count & (page_size - 1)] = empty_line + length_bytes;
    count = lines;
}

void TextLines::reserve(std::size_t lines) {
    while (pages.size() * page_size < lines)
        addPage();
}

void TextLines::clear() {
    count = 0;
    // One page of slots stays, as the newest block does.
    if (pages.size() > 1)
        pages.erase(pages.begin() + 1, pages.end());
    if (newest_block_size == 0) {
        releaseBlocks(); // only lines of a block of their own, if any
        return;
    }
    // The newest block is the largest a list of this size has needed.
    Block newest = std::move(blocks.back());
    blocks.clear();
    blocks.push_back(std::move(newest));
    free_begin = blocks.back().data();
    free_end = free_begin + newest_block_size;
}

void TextLines::shrink_to_fit() {
    pages.erase(pages.begin() + static_cast<std::ptrdiff_t>((count + page_size - 1) >> page_bits),
                pages.end());
    pages.shrink_to_fit();
    if (count == 0)
        releaseBlocks();
}

void TextLines::releaseBlocks() {
    blocks.clear();
    blocks.shrink_to_fit();
    free_begin = free_end = nullptr;
    newest_block_size = 0;
}

void TextLines::swap(TextLines& other) noexcept {
    pages.swap(other.pages);
    std::swap(count, other.count);
    blocks.swap(other.blocks);
    std::swap(free_begin, other.free_begin);
    std::swap(free_end, other.free_end);
    std::swap(newest_block_size, other.newest_block_size);
}

TextLines::operator std::vector<std::string>() const {
    std::vector<std::string> strings;
    strings.reserve(count);
    for (TextLine line : *this)
        strings.emplace_back(line);
    return strings;
}

bool operator==(const TextLines& lines, const std::vector<std::string>& strings) {
    return std::equal(lines.begin(), lines.end(), strings.begin(), strings.end(),
                      [](TextLine line, const std::string& string) { return line == string; });
}
