// TextLines: a list of text lines, oldest first, kept in large shared blocks.
//
// The console output buffer and the command history grow by one line for
// nearly every line executed, a script's million lines included. A string per
// line costs a heap block, its header and a vector slot that moves each time the
// vector grows; here the text of many lines shares one block, and a line costs
// its bytes, a 4-byte length before them, a terminating NUL and an 8-byte slot
// in an index of fixed pages, which grows without moving what it holds.
//
// Lines are read by index, as TextLine values that point into the blocks. A
// line's text never moves while it is kept: appending may open a new block but
// leaves the others where they are, so a TextLine stays valid until its line is
// removed (`clear`, `resize` to fewer, assignment). Only whole lines are added
// and removed; a stored line is never changed, but for the newest, which
// `cutBack` may shorten.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One stored line: its bytes, followed in storage by a NUL, so that `c_str` is
// the line as a C string.
class TextLine {
public:
    constexpr TextLine() = default;
    constexpr TextLine(const char* text, std::size_t length) : text(text), length(length) {}

    const char* c_str() const { return text; }
    const char* data() const { return text; }
    std::size_t size() const { return length; }
    bool empty() const { return length == 0; }
    operator std::string_view() const { return {text, length}; }

    friend bool operator==(TextLine line, std::string_view other) { return std::string_view(line) == other; }

private:
    const char* text = "";
    std::size_t length = 0;
};

std::ostream& operator<<(std::ostream& stream, TextLine line);

class TextLines {
    // A line's slot: its text, with the length stored in front of it.
    using Entry = const char*;
    static constexpr std::size_t page_bits = 12;
    static constexpr std::size_t page_size = std::size_t{1} << page_bits; // slots a page

public:
    // Random access over the lines, oldest first.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TextLine;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TextLine;

        const_iterator() = default;
        TextLine operator*() const { return (*lines)[index]; }
        TextLine operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() { return ++index, *this; }
        const_iterator operator++(int) { return const_iterator(lines, index++); }
        const_iterator& operator--() { return --index, *this; }
        const_iterator operator--(int) { return const_iterator(lines, index--); }
        const_iterator& operator+=(difference_type n) { return index += static_cast<std::size_t>(n), *this; }
        const_iterator& operator-=(difference_type n) { return index -= static_cast<std::size_t>(n), *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const_iterator a, const_iterator b) {
            return static_cast<difference_type>(a.index) - static_cast<difference_type>(b.index);
        }
        friend bool operator==(const_iterator a, const_iterator b) { return a.index == b.index; }
        friend auto operator<=>(const_iterator a, const_iterator b) { return a.index <=> b.index; }

    private:
        friend class TextLines;
        const_iterator(const TextLines* lines, std::size_t index) : lines(lines), index(index) {}
        const TextLines* lines = nullptr;
        std::size_t index = 0;
    };
    using iterator = const_iterator;
    using value_type = TextLine;
    using size_type = std::size_t;

    TextLines() = default;
    TextLines(const TextLines& other);
    TextLines(TextLines&& other) noexcept;
    TextLines& operator=(const TextLines& other);
    TextLines& operator=(TextLines&& other) noexcept;
    ~TextLines();

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    TextLine operator[](std::size_t index) const {
        const char* text = slots(index >> page_bits)[index & (page_size - 1)];
        return {text, lengthOf(text)};
    }
    // Throws std::out_of_range for an index at or past the end, as a vector's does.
    TextLine at(std::size_t index) const;
    TextLine front() const { return (*this)[0]; }
    TextLine back() const { return (*this)[count - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, count); }

    // Appends a copy of `text` as the newest line; a NUL byte in it is kept.
    void push_back(std::string_view text) {
        char* stored = append(text.size());
        if (!text.empty())
            std::memcpy(stored, text.data(), text.size());
    }
    // Appends a line of `length` bytes and returns where to write them; the
    // line reads as whatever is written there before the next change.
    char* append(std::size_t length) {
        // Every line, the empty one too, takes its length, its bytes and a NUL
        // from the newest block while it has room: the common case, kept inline.
        char* text;
        if (length + length_bytes < static_cast<std::size_t>(free_end - free_begin)) {
            text = free_begin + length_bytes;
            free_begin = text + length + 1;
            const uint32_t stored = static_cast<uint32_t>(length);
            std::memcpy(text - length_bytes, &stored, length_bytes);
        } else {
            text = room(length);
        }
        text[length] = '\0';
        if ((count & (page_size - 1)) == 0 && count >> page_bits == pages.size())
            addPage();
        slots(count >> page_bits)[count & (page_size - 1)] = text;
        ++count;
        return text;
    }
    // Shortens the newest line to its first `length` bytes.
    void cutBack(std::size_t length);
    // Replaces the lines with `count` copies of `text`.
    void assign(std::size_t count, std::string_view text);
    // Drops the newest lines down to `count`, or appends empty lines up to it.
    // The text of dropped lines is not reused before `clear`.
    void resize(std::size_t count);
    // Makes room for `count` lines' slots (their text goes to the blocks).
    void reserve(std::size_t count);
    // Removes every line. The newest block is kept for the lines to come.
    void clear();
    // Returns the room kept for lines to come; an empty list keeps nothing.
    void shrink_to_fit();
    void swap(TextLines& other) noexcept;

    // A copy as one string per line, for code that keeps lines by that type;
    // explicit, since a million lines are a large copy to make unseen.
    explicit operator std::vector<std::string>() const;
    friend bool operator==(const TextLines& lines, const std::vector<std::string>& strings);

private:
    // The length in front of each line; a line of 4 GiB or more, which has a
    // block of its own, stores the largest value there and its whole length in
    // the 8 bytes before it.
    static constexpr std::size_t length_bytes = 4;
    static constexpr uint32_t long_line = UINT32_MAX;
    static std::size_t lengthOf(const char* text) {
        uint32_t length;
        std::memcpy(&length, text - length_bytes, length_bytes);
        return length != long_line ? length : longLength(text);
    }
    static std::size_t longLength(const char* text);

    // Room for a line of `length` bytes, its length stored in front and the NUL
    // left to write, when the newest block has not that much left: in a new
    // newest block, or in a block of the line's own.
    char* room(std::size_t length);
    void addPage();
    void releaseBlocks();

    // A block of lines' text or of the index's slots: from the heap while small,
    // else whole pages from the system, whose first writes then cost no fault each.
    class Block {
    public:
        explicit Block(std::size_t size);
        Block(Block&& other) noexcept : bytes(std::exchange(other.bytes, nullptr)), size(other.size) {}
        Block& operator=(Block&& other) noexcept {
            std::swap(bytes, other.bytes);
            std::swap(size, other.size);
            return *this;
        }
        ~Block();
        char* data() const { return bytes; }

    private:
        char* bytes;
        std::size_t size;
    };

    Entry* slots(std::size_t page) const { return reinterpret_cast<Entry*>(pages[page].data()); }

    std::vector<Block> pages; // the index, page_size slots each
    std::size_t count = 0;
    std::vector<Block> blocks;  // the newest last
    char* free_begin = nullptr; // the newest block's room
    char* free_end = nullptr;
    std::size_t newest_block_size = 0;
};
