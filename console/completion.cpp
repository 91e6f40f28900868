/*
 * Completes the word that ends at the cursor and lays out the names when several fit. completeLine
 * cuts the text at the last blank before the cursor, gathers matching names from the registries
 * into one sorted set, and edits a copy of the text according to whether the set holds none, one
 * or several. The registries are read afresh on each call, and no state is kept between calls.
 * candidateLines only builds the list's lines; printing them is left to the caller.
 */
#include "console/completion.h"

#include <algorithm>
#include <set>

#include "console/commands.h"
#include "console/variables.h"

namespace {

// More candidates than this get a line with their count before their list.
constexpr std::size_t max_candidates_uncounted = 100;

// Both registries add to the same set, so a name that is a command and a variable counts as one
// match. An empty word matches every name.
template <typename Registry>
void addMatches(const Registry& registry, const std::string& word, std::set<std::string>& matches) {
    // The registry is in byte order, so the names that start with the word are
    // one run from the first name not below it.
    for (auto entry = registry.lower_bound(word);
         entry != registry.end() && entry->first.compare(0, word.size(), word) == 0; ++entry)
        matches.insert(entry->first);
}

// `names` must not be empty, since both ends are dereferenced. For dumpcommands and dumpconsole
// the two part at the seventh letter, which gives dumpco.
std::string commonStart(const std::set<std::string>& names) {
    // In byte order, what the first and the last share, all share.
    const std::string& first = *names.begin();
    const std::string& last = *names.rbegin();
    const auto end = std::mismatch(first.begin(), first.end(), last.begin(), last.end()).first;
    return std::string(first.begin(), end);
}

} // namespace

Completion completeLine(const std::string& text, uint32_t cursor) {
    Completion result{text, cursor, {}};
    // The size is tested first, so `text[cursor]` is read only within the text.
    if (cursor > text.size() || (cursor < text.size() && text[cursor] != ' '))
        return result;
    const std::string before = text.substr(0, cursor);
    const std::size_t last_blank = before.rfind(' ');
    const std::size_t start = last_blank == std::string::npos ? 0 : last_blank + 1;
    const std::string word = before.substr(start);
    const std::string leading = before.substr(0, start);

    std::set<std::string> matches;
    // Blanks before the word don't make it a second word: `leading` may hold blanks alone.
    if (getWord(leading, 0, ' ').empty()) {
        addMatches(command_registry, word, matches);
        addMatches(variable_registry, word, matches);
    } else if (getWord(leading, 0, ' ') == "set" && getWord(leading, 1, ' ').empty()) {
        addMatches(variable_registry, word, matches);
    }
    if (matches.empty())
        return result;

    // Only the letters the word lacks are inserted. With `set vo` and the one match `volume`,
    // `lume` goes in at 6, the cursor moves to 4 + 6 = 10, a blank is added there and the cursor
    // ends at 11.
    if (matches.size() == 1) {
        const std::string& name = *matches.begin();
        result.text.insert(cursor, name.substr(word.size()));
        result.cursor = static_cast<uint32_t>(start + name.size());
        if (result.cursor == result.text.size() || result.text[result.cursor] != ' ')
            result.text.insert(result.cursor, 1, ' ');
        ++result.cursor;
        return result;
    }
    // Every match starts with the word, so the common start is never shorter than it and `substr`
    // stays in range.
    const std::string common = commonStart(matches);
    result.text.insert(cursor, common.substr(word.size()));
    result.cursor = static_cast<uint32_t>(start + common.size());
    result.candidates.assign(matches.begin(), matches.end());
    return result;
}

std::string candidatesLine(const std::vector<std::string>& candidates) {
    std::string line;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        line += (i == 0 ? "" : " ") + candidates[i];
    return line;
}

std::vector<std::string> candidateLines(const std::vector<std::string>& candidates, std::size_t width) {
    if (candidates.empty())
        return {};
    std::string one = candidatesLine(candidates);
    if (one.size() <= width)
        return {std::move(one)};

    std::vector<std::string> lines;
    // A list that fits one line has returned already, so it gets no count however many names it
    // holds.
    if (candidates.size() > max_candidates_uncounted)
        lines.push_back(std::to_string(candidates.size()) + " candidates; type more letters to narrow them");
    // Width 28 and a longest name of 13 give (28 + 2) / (13 + 2) = 2 names a line, filling 13 + 2
    // + 13 = 28 cells.
    constexpr std::size_t gap = 2;
    std::size_t longest = 0;
    for (const std::string& name : candidates)
        longest = std::max(longest, name.size());
    // The last column needs no gap after it.
    const std::size_t per_line = std::max<std::size_t>(1, (width + gap) / (longest + gap));
    for (std::size_t first = 0; first < candidates.size(); first += per_line) {
        std::string line;
        const std::size_t end = std::min(candidates.size(), first + per_line);
        for (std::size_t i = first; i < end; ++i) {
            line += candidates[i];
            if (i + 1 < end)
                line.append(longest + gap - candidates[i].size(), ' ');
        }
        lines.push_back(std::move(line));
    }
    return lines;
}
