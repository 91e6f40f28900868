/*
 * Extends the word before the cursor with names found in the live registries. completeLine splits
 * the text before the cursor into that word and what leads up to it, and the leading words decide
 * which registries are searched. The matches meet in one set, which sorts them and merges a name
 * that is both command and variable.
 */
#include "console/completion.h"

#include <algorithm>
#include <set>

#include "console/commands.h"
#include "console/variables.h"

namespace {

template <typename Registry>
void addMatches(const Registry& registry, const std::string& word, std::set<std::string>& matches) {
    // The registry is in byte order, so the names that start with the word are
    // one run from the first name not below it.
    for (auto entry = registry.lower_bound(word);
         entry != registry.end() && entry->first.compare(0, word.size(), word) == 0; ++entry)
        matches.insert(entry->first);
}

// `names` must not be empty; completeLine returns before calling this when nothing matched.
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
    // The size test comes first, so text[cursor] is read only within the text.
    if (cursor > text.size() || (cursor < text.size() && text[cursor] != ' '))
        return result;
    const std::string before = text.substr(0, cursor);
    const std::size_t last_blank = before.rfind(' ');
    const std::size_t start = last_blank == std::string::npos ? 0 : last_blank + 1;
    const std::string word = before.substr(start);
    const std::string leading = before.substr(0, start);

    std::set<std::string> matches;
    // getWord skips blanks, so a word after nothing but blanks still counts as the first.
    if (getWord(leading, 0, ' ').empty()) {
        addMatches(command_registry, word, matches);
        addMatches(variable_registry, word, matches);
    } else if (getWord(leading, 0, ' ') == "set" && getWord(leading, 1, ' ').empty()) {
        addMatches(variable_registry, word, matches);
    }
    if (matches.empty())
        return result;

    if (matches.size() == 1) {
        const std::string& name = *matches.begin();
        // Only the missing tail goes in: with "se" and the single match "set", "t" is inserted,
        // the cursor becomes 3, a blank is appended and the cursor ends at 4.
        result.text.insert(cursor, name.substr(word.size()));
        result.cursor = static_cast<uint32_t>(start + name.size());
        if (result.cursor == result.text.size() || result.text[result.cursor] != ' ')
            result.text.insert(result.cursor, 1, ' ');
        ++result.cursor;
        return result;
    }
    const std::string common = commonStart(matches);
    // Every match starts with the word, so the common start is never shorter and substr stays in
    // range.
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
