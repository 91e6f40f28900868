// NameMap: a registry keyed by name, listed in ascending byte order and found
// by hashing.
//
// The command and variable registries are read once or twice for every line
// executed and changed only when something registers or unregisters. A NameMap
// is a std::map (its order is the listing order, its iterators and entries stay
// valid as entries come and go) with a hash table of its entries beside it,
// rebuilt at each change, so that `find` and `count` hash the name and compare
// it once instead of walking the tree with a comparison at every level.
// Names compare byte by byte as unsigned values, case-sensitively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <typename T>
class NameMap {
    using Map = std::map<std::string, T, std::less<>>;

public:
    using key_type = std::string;
    using mapped_type = T;
    using value_type = typename Map::value_type;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;
    using size_type = std::size_t;

    NameMap() = default;
    NameMap(const NameMap& other) : entries(other.entries) { index(); }
    NameMap& operator=(const NameMap& other) {
        entries = other.entries;
        index();
        return *this;
    }
    // The table's empty slots hold the map's end, which a move does not carry.
    NameMap(NameMap&& other) noexcept : entries(std::move(other.entries)) {
        index();
        other.index();
    }
    NameMap& operator=(NameMap&& other) noexcept {
        entries = std::move(other.entries);
        index();
        other.index();
        return *this;
    }

    iterator begin() { return entries.begin(); }
    iterator end() { return entries.end(); }
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }

    // A script runs one command many times over, on the same few variables: the
    // entry the last lookup found is tried first, which spares hashing the name.
    iterator find(std::string_view name) {
        if (last_found != end() && sameName(last_found->first, name))
            return last_found;
        const iterator found = slotOf(name);
        if (found != end())
            last_found = found;
        return found;
    }
    const_iterator find(std::string_view name) const { return const_cast<NameMap*>(this)->slotOf(name); }
    std::size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }
    T& at(std::string_view name) { return checked(find(name))->second; }
    const T& at(std::string_view name) const { return const_cast<NameMap*>(this)->at(name); }
    // The lowest name not below `name`: where the names that start with it begin.
    const_iterator lower_bound(std::string_view name) const { return entries.lower_bound(name); }

    // Adds the entry unless the name exists; returns where the name's entry is
    // and whether it was added.
    std::pair<iterator, bool> emplace(std::string_view name, T value) {
        iterator found = find(name);
        if (found != end())
            return {found, false};
        iterator added = entries.emplace(std::string(name), std::move(value)).first;
        index();
        return {added, true};
    }
    T& operator[](std::string_view name) { return emplace(name, T{}).first->second; }
    iterator erase(const_iterator entry) {
        iterator next = entries.erase(entry);
        index();
        return next;
    }
    std::size_t erase(std::string_view name) {
        const_iterator found = find(name);
        if (found == end())
            return 0;
        erase(found);
        return 1;
    }
    void clear() {
        entries.clear();
        index();
    }

    friend bool operator==(const NameMap& a, const NameMap& b) { return a.entries == b.entries; }

private:
    // The length and three bytes of the name: registries hold tens of names,
    // which these tell apart well enough, and a lookup costs the same whatever
    // the name's length. The one comparison after it decides.
    static std::size_t hashOf(std::string_view name) {
        uint64_t bytes = 0;
        if (!name.empty())
            bytes = static_cast<unsigned char>(name.front()) |
                    static_cast<uint64_t>(static_cast<unsigned char>(name[name.size() / 2])) << 8 |
                    static_cast<uint64_t>(static_cast<unsigned char>(name.back())) << 16;
        uint64_t hash = (bytes + (uint64_t{name.size()} << 24)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(hash ^ hash >> 32);
    }

    // Names are short: a name of 4 to 16 bytes is compared as two words that
    // overlap in its middle, one of up to 3 as its first, middle and last byte,
    // which costs the same whatever its length and calls nothing; a longer one
    // byte by byte.
    static bool sameName(std::string_view a, std::string_view b) {
        const std::size_t size = a.size();
        if (size != b.size())
            return false;
        if (size < 4)
            return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
        if (size < 8)
            return sameWords<uint32_t>(a.data(), b.data(), size);
        if (size <= 16)
            return sameWords<uint64_t>(a.data(), b.data(), size);
        for (std::size_t i = 0; i < size; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    // The first and the last Word of `size` bytes, which it holds two of at most.
    template <typename Word>
    static bool sameWords(const char* a, const char* b, std::size_t size) {
        Word a_first, a_last, b_first, b_last;
        std::memcpy(&a_first, a, sizeof(Word));
        std::memcpy(&b_first, b, sizeof(Word));
        std::memcpy(&a_last, a + size - sizeof(Word), sizeof(Word));
        std::memcpy(&b_last, b + size - sizeof(Word), sizeof(Word));
        return ((a_first ^ b_first) | (a_last ^ b_last)) == 0;
    }

    iterator slotOf(std::string_view name) {
        if (slots.empty())
            return end();
        const std::size_t mask = slots.size() - 1;
        for (std::size_t slot = hashOf(name) & mask;; slot = (slot + 1) & mask) {
            if (slots[slot] == end())
                return end();
            if (sameName(slots[slot]->first, name))
                return slots[slot];
        }
    }

    iterator checked(iterator entry) {
        if (entry == end())
            throw std::out_of_range("NameMap::at");
        return entry;
    }

    // Open addressing, at most half full, so that a missing name ends its probe soon.
    void index() {
        std::size_t size = 16;
        while (size < 2 * entries.size())
            size *= 2;
        slots.assign(size, entries.end());
        last_found = entries.end();
        for (iterator entry = entries.begin(); entry != entries.end(); ++entry) {
            std::size_t slot = hashOf(entry->first) & (size - 1);
            while (slots[slot] != entries.end())
                slot = (slot + 1) & (size - 1);
            slots[slot] = entry;
        }
    }

    Map entries;
    std::vector<iterator> slots;         // end() for an empty slot
    iterator last_found = entries.end(); // what `find` found last, or end()
};
