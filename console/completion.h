// Tab completion of the console's input line, from the live command and
// variable registries: what a module registered is offered while it is
// registered, and nothing that was removed.
//
// The word completed is the one that ends at the cursor (a run of non-blanks;
// nothing happens with the cursor inside a word). As the line's first word it
// completes to a command or variable name; as the word after a first word
// `set`, to a variable name; elsewhere to nothing. An empty word is the start
// of every name.
//  - No name starts with the word: nothing changes.
//  - One does: the word becomes that name followed by a blank (where a blank
//    follows already, the cursor goes past it instead).
//  - Several do: the word becomes their longest common start, and they are the
//    candidates, in ascending byte order, each once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Completion {
    std::string text;
    uint32_t cursor = 0;
    std::vector<std::string> candidates; // empty unless several names matched
};

Completion completeLine(const std::string& text, uint32_t cursor);

// The candidates in one console line: the names, a blank between neighbours.
std::string candidatesLine(const std::vector<std::string>& candidates);

// The console lines that list the candidates on a screen `width` cells wide:
// candidatesLine where it fits; otherwise the names in columns as wide as the
// longest name and a gap of two blanks, as many a line as fit, read across
// (left to right, then the next line), the lines without trailing blanks. A
// name wider than the screen has a line of its own. Past 100 candidates a line
// with their count comes first: "<n> candidates; type more letters to narrow
// them". No lines for no candidates.
std::vector<std::string> candidateLines(const std::vector<std::string>& candidates, std::size_t width);
