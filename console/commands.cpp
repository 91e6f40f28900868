#include "console/commands.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#include "console/console_buffer.h"
#include "console/variables.h"
#include "log/module_boundary.h"
#include "platform/directory.h"

bool registerCommand(const char* name, CommandHandler handler) {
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

// A script's lines as std::getline reads them (split at each line feed; a last
// line without one is a line, an empty file has none), taken from blocks of what
// the file's buffer holds: a script's lines are short, and a stream's per-line
// call and checks cost more than finding the line feed. A line is handed out
// where it lies, in the block, and gathered into a string of the reader's only
// when it runs over the block's end; either stays valid until the next line is
// read. Each block is searched once for a NUL byte, which a script rarely holds,
// so that a line need not be.
class ScriptReader {
public:
    ScriptReader(std::streambuf& file, char* buffer, std::size_t size)
        : file(file), buffer(buffer), size(size) {}

    // The next line into `line`, and whether it holds a NUL; false when the
    // file has no more lines.
    bool next(std::string_view& line, bool& holds_nul) {
        gathered.clear();
        holds_nul = false;
        bool read_any = false;
        for (;;) {
            if (pos == end && !fill()) {
                line = gathered;
                return read_any;
            }
            const auto* feed =
                static_cast<const char*>(std::memchr(pos, '\n', static_cast<std::size_t>(end - pos)));
            const char* stop = feed != nullptr ? feed : end;
            if (nul < stop) {
                holds_nul = true;
                nul = find(stop, '\0');
            }
            const std::string_view part(pos, static_cast<std::size_t>(stop - pos));
            pos = feed != nullptr ? feed + 1 : end;
            if (feed != nullptr && !read_any) {
                line = part;
                return true;
            }
            gathered.append(part);
            read_any = true;
            if (feed != nullptr) {
                line = gathered;
                return true;
            }
        }
    }

private:
    // Reads the next block: what the file holds now, at least a byte unless it
    // has ended, and no more, so that a pipe's lines run as they arrive.
    bool fill() {
        if (file.sgetc() == std::char_traits<char>::eof())
            return false;
        const std::streamsize ready = std::min(file.in_avail(), static_cast<std::streamsize>(size));
        const std::streamsize got = file.sgetn(buffer, ready);
        if (got <= 0)
            return false;
        pos = buffer;
        end = buffer + got;
        nul = find(pos, '\0');
        return true;
    }

    // The first `c` from `from` on in the block, or its end.
    const char* find(const char* from, char c) const {
        const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return found != nullptr ? static_cast<const char*>(found) : end;
    }

    std::streambuf& file;
    char* const buffer;
    const std::size_t size;
    const char* pos = nullptr;
    const char* end = nullptr;
    const char* nul = nullptr; // the block's first NUL from `pos` on, or its end
    std::string gathered;      // a line that runs over a block's end
};

// The block each depth of nesting reads its script through, kept from one
// script to the next: as large as a file stream's own buffer.
constexpr std::size_t script_block = 8192;
std::vector<std::unique_ptr<char[]>> script_blocks;

void runScript(std::istream& script, const std::string& name) {
    const auto depth = static_cast<std::size_t>(exec_depth);
    while (script_blocks.size() < depth)
        script_blocks.emplace_back(new char[script_block]);
    ScriptReader lines(*script.rdbuf(), script_blocks[depth - 1].get(), script_block);
    std::string_view line;
    bool holds_nul = false;
    int line_number = 0;
    while (lines.next(line, holds_nul) && lineAllowed(name)) {
        ++line_number;
        // The file is text: a CR LF line end is one line end.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > max_script_line) {
            line = line.substr(0, max_script_line);
            consolePrint("exec: line " + std::to_string(line_number) + " of " + name + " is longer than " +
                         std::to_string(max_script_line) + " characters; the rest of it was skipped");
        }
        // The line goes on as text, so a NUL byte ends it there.
        if (holds_nul)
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
    if (exec_depth == 0)
        nested_lines = 0;
    ++exec_depth;
    runScript(script, name);
    --exec_depth;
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
