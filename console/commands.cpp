#include "console/commands.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include "console/console_buffer.h"
#include "console/script_reader.h"
#include "console/variables.h"
#include "platform/directory.h"
#include "platform/file.h"

bool registerCommand(const char* name, CommandRoutine handler) {
    return command_registry.emplace(name, handler).second;
}

void unregisterCommand(const char* name) {
    command_registry.erase(name);
}

namespace {

// The word at `index`, as getWord finds it, as a view into `line`.
// Words are short: a plain loop finds their ends sooner than a library search.
std::string_view wordAt(std::string_view line, int index, char separator) {
    std::size_t end = 0;
    for (int number = 0;; ++number) {
        std::size_t start = end;
        while (start < line.size() && line[start] == separator)
            ++start;
        if (start == line.size())
            return line.substr(line.size()); // empty, at the line's end
        end = start + 1;
        while (end < line.size() && line[end] != separator)
            ++end;
        if (number == index)
            return line.substr(start, end - start);
    }
}

// tokenizeLine's words of a line, one at a time, each written over the string
// it is given so that the string's buffer is reused.
class WordSplitter {
public:
    explicit WordSplitter(std::string_view line) : rest(line) {}

    // The next word into `word`, or false when the line has no more.
    bool next(std::string& word) {
        word.clear();
        // A word ends the quoting it began, so each word starts unquoted.
        char separator = ' ';
        while (!rest.empty()) {
            const char c = rest.front();
            if (c == separator) {
                rest.remove_prefix(1);
                if (!word.empty())
                    return true;
            } else if (c == '"') {
                // An opening quote makes the quote the separator; a quote
                // inside a word is dropped.
                rest.remove_prefix(1);
                if (word.empty())
                    separator = '"';
            } else {
                // The run up to the next separator or quote joins the word at once.
                std::size_t run = 1;
                while (run < rest.size() && rest[run] != separator && rest[run] != '"')
                    ++run;
                word.append(rest.data(), run);
                rest.remove_prefix(run);
            }
        }
        return !word.empty();
    }

private:
    std::string_view rest;
};

// What a line's execution needs for itself, kept from one line to the next at
// each depth of nesting, so that a line allocates only what it keeps (its
// history entry and what it prints). A line that a handler executes runs one
// level deeper, with its own.
struct LineScratch {
    std::string command; // the command word, when the splitter needs it
    ArgList args;        // the words after it, handed to the handler
};
// Held by pointer, so that a deeper level's arrival moves no level's list.
std::vector<std::unique_ptr<LineScratch>> line_scratch;
std::size_t line_depth = 0;

class NestedLine {
public:
    NestedLine() {
        if (line_depth == line_scratch.size())
            line_scratch.push_back(std::make_unique<LineScratch>());
        scratch = line_scratch[line_depth++].get();
    }
    ~NestedLine() { --line_depth; }
    NestedLine(const NestedLine&) = delete;
    NestedLine& operator=(const NestedLine&) = delete;

    LineScratch* scratch;
};

// The words of `line` after its first into `args`, reusing their strings.
// `command` is the command word as found (a view into `line`): when it holds no
// quote it is also the splitter's first word, ending where it ends, so the
// splitting starts after it; otherwise the first word is split into `first`.
void splitArguments(std::string_view line, std::string_view command, ArgList& args, std::string& first) {
    const std::size_t command_end = static_cast<std::size_t>(command.data() - line.data()) + command.size();
    const bool plain = std::none_of(command.begin(), command.end(), [](char c) { return c == '"'; });
    WordSplitter words(plain ? line.substr(command_end) : line);
    if (!plain)
        words.next(first);
    // The strings the line before left are written over; only a line with more
    // words adds strings, and one with fewer drops the rest.
    for (std::size_t count = 0; count < args.size(); ++count) {
        if (!words.next(args[count])) {
            args.resize(count);
            return;
        }
    }
    for (std::string word; words.next(word);)
        args.push_back(std::move(word));
}

// Executes one line: the body of runCurrentLine, for a line wherever it is
// kept (a script's lines are run where the reader holds them). `line` is read
// only before the handler is called: the handler may execute lines that
// replace what it points into.
void runLine(std::string_view line) {
    if (line.empty())
        return;
    command_history.push_back(line);

    NestedLine nested;
    LineScratch& scratch = *nested.scratch;
    const std::string_view name = wordAt(line, 0, ' ');
    auto command = command_registry.find(name);
    if (command == command_registry.end()) {
        // Echoed as the C string of its history entry, as consolePrint of the
        // line itself would: a NUL ends it.
        consolePrint(command_history.back().c_str());
    } else {
        splitArguments(line, name, scratch.args, scratch.command);
        // The handler may be a module's.
        callModule(command->second, &scratch.args);
    }

    // A nested run (a handler that executed lines) has already done this; doing
    // it again leaves the same state.
    history_index = static_cast<uint32_t>(command_history.size());
}

} // namespace

void consoleExecute(const char* text) {
    current_line = text;
    runCurrentLine();
}

namespace {

// How many lines that handlers executed are running, one inside another.
int handler_line_depth = 0;

} // namespace

void runCurrentLine() {
    // A handler that executes itself would otherwise nest until the stack
    // overflows. A script's lines do not count: scripts have their own bound.
    if (handler_line_depth >= max_line_depth && !current_line.empty()) {
        consolePrint(getWord(current_line, 0, ' ') + " not executed: lines nested " +
                     std::to_string(max_line_depth) + " deep");
        current_line.clear();
        return;
    }
    ++handler_line_depth;
    runLine(current_line);
    --handler_line_depth;
    current_line.clear();
}

std::string getWord(const std::string& line, int index, char separator) {
    return std::string(wordAt(line, index, separator));
}

bool tokenizeLine(const std::string& line, ArgList& list) {
    if (line.empty())
        return false;
    WordSplitter words(line);
    std::string word;
    while (words.next(word))
        list.push_back(std::move(word));
    return true;
}

namespace {

int exec_depth = 0;

// The files of the scripts running, outermost first. A script that is one of
// them again starts a chain that may fan out without end (a script that runs
// itself twice doubles the work at every level): from there down, the lines
// read are counted, and the chain stops once it has read its budget.
std::vector<platform::FileIdentity> running_scripts;
int chain_depth = 0;  // the depth of the chain's first repeated script; 0 while there is none
long chain_lines = 0; // read within the chain

// Whether the script may read its next line; counts the line.
bool lineAllowed(const std::string& name) {
    if (chain_depth == 0)
        return true;
    if (chain_lines < max_chain_script_lines) {
        ++chain_lines;
        return true;
    }
    // Said once, by the script whose line was one too many.
    if (chain_lines++ == max_chain_script_lines)
        consolePrint("exec: " + name + " stopped: scripts that run themselves read " +
                     std::to_string(max_chain_script_lines) + " lines");
    return false;
}

// Whether the script at `path` is one of those running: a file that cannot be
// examined may be any of them.
bool runsAgain(const std::string& path, platform::FileIdentity& identity) {
    if (!platform::fileIdentity(path, identity))
        return true;
    return std::find(running_scripts.begin(), running_scripts.end(), identity) != running_scripts.end();
}

// The block each depth of nesting reads its script through, kept from one
// script to the next: as large as a file stream's own buffer.
constexpr std::size_t script_block = 8192;
std::vector<std::unique_ptr<char[]>> script_blocks;

void runScript(std::istream& script, const std::string& name) {
    const auto depth = static_cast<std::size_t>(exec_depth);
    while (script_blocks.size() < depth)
        script_blocks.emplace_back(new char[script_block]);
    ScriptReader lines(*script.rdbuf(), script_blocks[depth - 1].get(), script_block);
    ScriptLine read{};
    int line_number = 0;
    while (lines.next(read) && lineAllowed(name)) {
        ++line_number;
        std::string_view line = read.text;
        std::size_t length = read.length;
        // The file is text: a CR LF line end is one line end.
        if (read.last == '\r') {
            --length;
            line = line.substr(0, length);
        }
        if (length > max_script_line) {
            line = line.substr(0, max_script_line);
            consolePrint("exec: line " + std::to_string(line_number) + " of " + name + " is longer than " +
                         std::to_string(max_script_line) + " characters; the rest of it was skipped");
        }
        // The line goes on as text, so a NUL byte ends it there.
        if (read.holds_nul)
            line = line.substr(0, line.find('\0'));
        runLine(line);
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
    platform::FileIdentity identity;
    const bool again = runsAgain(path, identity);
    running_scripts.push_back(identity);
    ++exec_depth;
    if (again && chain_depth == 0) {
        chain_depth = exec_depth;
        chain_lines = 0;
    }
    runScript(script, name);
    if (chain_depth == exec_depth)
        chain_depth = 0;
    --exec_depth;
    running_scripts.pop_back();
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

void registerConsoleCommands() {
    registerCommand("cls", clsCommand);
    registerCommand("clrbuff", clrbuffCommand);
    registerCommand("dumpcommands", dumpcommandsCommand);
    registerCommand("dumpconsole", dumpconsoleCommand);
    registerCommand("dumpvariables", dumpvariablesCommand);
    registerCommand("set", setCommand);
    registerCommand("exec", execCommand);
}
