#include "console/console_buffer.h"

#include <algorithm>
#include <cstdio>

#include "console/commands.h"

void consolePrint(const char* text) {
    console_buffer.push_back(text);
}

void consolePrintJoined(std::initializer_list<std::string_view> parts) {
    // The text ends at the first NUL, as the C string consolePrint takes would.
    std::size_t length = 0;
    for (std::string_view part : parts) {
        const std::size_t nul = part.find('\0');
        if (nul != std::string_view::npos) {
            length += nul;
            break;
        }
        length += part.size();
    }
    char* end = console_buffer.append(length);
    for (std::string_view part : parts) {
        const std::size_t taken = std::min(part.size(), length);
        end = std::copy_n(part.data(), taken, end);
        length -= taken;
    }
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
    for (TextLine line : console_buffer) {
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
