#include "console/commands.h"

#include <fstream>

#include "app/startup.h"
#include "audio/media.h"
#include "audio/music.h"
#include "console/console_buffer.h"
#include "console/variables.h"
#include "graphics/screenshot.h"
#include "modules/module_host.h"
#include "platform/directory.h"
#include "platform/window.h"

bool registerCommand(const char* name, CommandHandler handler) {
    return command_registry.emplace(name, handler).second;
}

void unregisterCommand(const char* name) {
    command_registry.erase(name);
}

void consoleExecute(const char* text) {
    current_line = text;
    runCurrentLine();
}

void runCurrentLine() {
    if (current_line.empty())
        return;
    command_history.push_back(current_line);

    auto command = command_registry.find(getWord(current_line, 0, ' '));
    if (command == command_registry.end()) {
        consolePrint(current_line);
    } else {
        ArgList args;
        tokenizeLine(current_line, args);
        if (!args.empty())
            args.erase(args.begin());
        // The handler may be a module's.
        callModule(command->second, &args);
    }

    // A nested run (a handler that executed lines) has already done this; doing
    // it again leaves the same state.
    history_index = static_cast<uint32_t>(command_history.size());
    current_line.clear();
}

std::string getWord(const std::string& line, int index, char separator) {
    std::string word;
    int number = 0;
    for (char c : line) {
        if (c != separator) {
            word += c;
        } else if (!word.empty()) {
            if (number == index)
                return word;
            word.clear();
            ++number;
        }
    }
    return number == index ? word : std::string();
}

bool tokenizeLine(const std::string& line, ArgList& list) {
    if (line.empty())
        return false;
    char separator = ' ';
    std::string word;
    for (char c : line) {
        if (c == separator) {
            if (!word.empty()) {
                list.push_back(std::move(word));
                word.clear();
                separator = ' ';
            }
        } else if (c == '"') {
            // An opening quote makes the quote the separator; a quote inside a
            // word is dropped.
            if (word.empty())
                separator = '"';
        } else {
            word += c;
        }
    }
    if (!word.empty())
        list.push_back(std::move(word));
    return true;
}

namespace {

int exec_depth = 0;
long nested_lines = 0; // read by scripts that scripts ran, since the outermost exec began

// Whether the script may read its next line; counts the line.
bool lineAllowed(const std::string& name) {
    if (exec_depth < 2)
        return true;
    if (nested_lines < max_nested_script_lines) {
        ++nested_lines;
        return true;
    }
    // Said once, by the script whose line was one too many.
    if (nested_lines++ == max_nested_script_lines)
        consolePrint("exec: " + name + " stopped: nested scripts read " +
                     std::to_string(max_nested_script_lines) + " lines");
    return false;
}

void runScript(std::istream& script, const std::string& name) {
    std::string line;
    int line_number = 0;
    while (std::getline(script, line) && lineAllowed(name)) {
        ++line_number;
        // The file is text: a CR LF line end is one line end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > max_script_line) {
            line.resize(max_script_line);
            consolePrint("exec: line " + std::to_string(line_number) + " of " + name + " is longer than " +
                         std::to_string(max_script_line) + " characters; the rest of it was skipped");
        }
        // The line goes on as text, so a NUL byte ends it there.
        consoleExecute(line.c_str());
    }
}

} // namespace

void execCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("exec: Executes a console command list file.");
        consolePrint("Usage: \"exec <file>\"");
        return;
    }
    const std::string& name = (*args)[0];
    const std::string path = resource_directory + name;
    std::ifstream script;
    if (!platform::isDirectory(path))
        script.open(path);
    if (!script.is_open()) {
        consolePrint("Cannot find " + name);
        return;
    }
    if (exec_depth >= max_exec_depth) {
        consolePrint("exec: " + name + " not executed: scripts nested " + std::to_string(max_exec_depth) +
                     " deep");
        return;
    }
    consolePrint("Executing " + name);
    if (exec_depth == 0)
        nested_lines = 0;
    ++exec_depth;
    runScript(script, name);
    --exec_depth;
}

void exitCommand(ArgList*) {
    consolePrint("Exiting ORVEN...");
    platform::postQuitMessage(0);
}

void clrbuffCommand(ArgList*) {
    command_history.clear();
}

void dumpcommandsCommand(ArgList*) {
    consolePrint("Registered commands");
    consolePrint("===================");
    consolePrint("");
    for (const auto& command : command_registry)
        consolePrint(command.first);
    consolePrint("");
}

void registerBuiltinCommands() {
    registerCommand("cls", clsCommand);
    registerCommand("clrbuff", clrbuffCommand);
    registerCommand("dumpcommands", dumpcommandsCommand);
    registerCommand("dumpconsole", dumpconsoleCommand);
    registerCommand("dumpvariables", dumpvariablesCommand);
    registerCommand("set", setCommand);
    registerCommand("exec", execCommand);
    registerCommand("exit", exitCommand);
    registerCommand("quit", exitCommand);
    registerCommand("playsound", playsoundCommand);
    registerCommand("playsong", playsongCommand);
    registerCommand("stopsong", stopsongCommand);
    registerCommand("playfile", playfileCommand);
    registerCommand("stopfile", stopfileCommand);
    registerCommand("screenshot", screenshotCommand);
    registerCommand("load", loadCommand);
    registerCommand("unload", unloadCommand);
    registerString("resdirectory", &resource_directory);
}
