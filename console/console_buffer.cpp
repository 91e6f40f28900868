#include "console/console_buffer.h"

#include <algorithm>
#include <cstdio>

#include "console/commands.h"

void consolePrint(const char* text) {
    console_buffer.emplace_back(text);
}

void consolePrintJoined(std::initializer_list<std::string_view> parts) {
    std::size_t length = 0;
    for (std::string_view part : parts)
        length += part.size();
    // Sized exactly, as the entry consolePrint copies a text into.
    std::string& line = console_buffer.emplace_back(length, '\0');
    char* end = line.data();
    for (std::string_view part : parts)
        end = std::copy(part.begin(), part.end(), end);
    const std::size_t text_end = line.find('\0');
    if (text_end != std::string::npos)
        line.resize(text_end);
}

void clsCommand(ArgList*) {
    console_buffer.clear();
}

void dumpconsoleCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("dumpconsole: Dumps the contents of the console output buffer to a file");
        consolePrint("Usage: \"dumpconsole <file>\"");
        return;
    }
    const std::string path = resource_directory + (*args)[0];
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        consolePrint("Failed to open file: " + path);
        return;
    }
    bool written = true;
    for (const std::string& line : console_buffer) {
        if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fputc('\n', file) == EOF ||
            std::fflush(file) != 0) {
            written = false;
            break;
        }
    }
    if (std::fclose(file) != 0)
        written = false;
    // A dump that did not reach the disk must not read as one that did.
    if (written)
        consolePrint("Dumped console to: " + path);
    else
        consolePrint("Failed to write file: " + path);
}
