#include "console/console_buffer.h"

#include <cstdio>
#include <cstring>

#include "console/commands.h"
#include "platform/file.h"

uint64_t console_clears = 0;

void consolePrint(const char* text) {
    console_buffer.push_back(text);
}

void consolePrintJoined(std::initializer_list<std::string_view> parts) {
    consolePrintJoinedWithoutNul(parts);
    // The text ends at the first NUL, as the C string consolePrint takes would.
    const TextLine line = console_buffer.back();
    // The joined text is already the buffer's last line, so it is shortened in place; without a
    // NUL it stays whole.
    if (const void* nul = std::memchr(line.data(), '\0', line.size()))
        console_buffer.cutBack(static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
}

void clsCommand(ArgList*) {
    console_buffer.clear();
    ++console_clears;
}

void dumpconsoleCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("dumpconsole: Dumps the contents of the console output buffer to a file");
        consolePrint("Usage: \"dumpconsole <file>\"");
        return;
    }
    const std::string path = resource_directory + (*args)[0];
    // A FIFO that no one reads fails here rather than holds the program.
    std::FILE* file = platform::openForWriting(path);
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
