// The two splitters: tokenizeLine (quotes group blanks) and getWord (a plain
// separator). The first byte picks getWord's separator and word index, the
// rest is the line. Beyond not crashing, the two must agree wherever their
// rules meet: on a line without double quotes, tokenizeLine's words are
// getWord's words 0, 1, ... with the blank as separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const char separator = static_cast<char>(data[0] & 0x80 ? data[0] & 0x7F : ' ');
    const int index = data[0] & 0x0F;
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string word = getWord(line, index, separator);
    if (word.find(separator) != std::string::npos || word.size() > line.size())
        std::abort();

    ArgList words{"kept"};
    if (tokenizeLine(line, words) == line.empty())
        std::abort();
    if (words.front() != "kept")
        std::abort();
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i].empty() || words[i].find('"') != std::string::npos)
            std::abort();

    if (line.find('"') == std::string::npos) {
        for (size_t i = 1; i < words.size(); ++i)
            if (getWord(line, static_cast<int>(i - 1), ' ') != words[i])
                std::abort();
        if (!getWord(line, static_cast<int>(words.size() - 1), ' ').empty())
            std::abort();
    }
    return 0;
}
