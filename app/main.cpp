// The process entry point: stands in for the platform's WinMain call.
#include <string>

#include "app/startup.h"

int main(int argc, char** argv) {
    // The command line is the text after the program name: the arguments joined
    // by single blanks.
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            command_line += ' ';
        command_line += argv[i];
    }
    return WinMain(nullptr, command_line.c_str());
}
