// The command registry and line execution: the console's one control path.
//
// Every command line, typed (Enter in the console), read from a script by `exec`,
// passed by start-up or sent by a module, goes through `runCurrentLine`: the line
// is recorded in the history, its first word is looked up in the registry and the
// handler is called with the remaining words, through callModule
// (log/module_boundary.h): the registry holds each handler as a Routine, which
// says whether it is a module's. A line whose first word is not a command is
// echoed to the console instead. Execution is re-entrant: a handler may execute
// further lines (`exec` does).
#pragma once

#include <cstdint>
#include <string>

#include "console/name_map.h"
#include "console/text_lines.h"
#include "log/module_boundary.h"
#include "orven/orven_module.h"

// What the registry holds: a CommandHandler, with its owner.
using CommandRoutine = Routine<void(ArgList* args)>;

// Names compare byte by byte as unsigned values, so lookup is case-sensitive and
// listing order is ascending byte order.
extern NameMap<CommandRoutine> command_registry;

// The line being executed (the line being edited is the console editor's,
// text/line_editor.h).
extern std::string current_line;

// Every non-empty line that reached execution, oldest first. Only `clrbuff`
// empties it.
extern TextLines command_history;

// Position in the history for Up and Down, from 0 to its length; execution puts
// it at the length after every non-empty line.
extern uint32_t history_index;

// `resdirectory`: prefix of every file that scripts, dumps, screenshots, sounds
// and media open. Start-up sets it to the start directory (app/startup.h), and
// unloading a module sets it back.
extern std::string resource_directory;

// Adds a command; a name that exists already keeps its first handler. Returns
// whether the command was added (host services entry 2 ignores the result).
bool registerCommand(const char* name, CommandRoutine handler);
// Removes a command by its exact name; a missing name is ignored.
void unregisterCommand(const char* name);

// Executes `text` as if it had been typed.
void consoleExecute(const char* text);
inline void consoleExecute(const std::string& text) {
    consoleExecute(text.c_str());
}
// Executes `current_line` and leaves it empty.
void runCurrentLine();

// The zero-based `index`th word of `line`, words being maximal runs of characters
// other than `separator`; empty when there is no such word. Quotes are ordinary.
std::string getWord(const std::string& line, int index, char separator);

// Appends the blank-separated words of `line` to `list`, a double quote grouping
// blanks into one word; returns false, leaving the list alone, for an empty line.
bool tokenizeLine(const std::string& line, ArgList& list);

// Registers the console's own commands: `cls`, `clrbuff`, `dumpcommands`,
// `dumpconsole`, `dumpvariables`, `set` and `exec`, in that order (app/
// builtin_commands.h places them among the other built-in commands).
void registerConsoleCommands();

// Scripts longer than this nest no further: the script at the limit is not run.
inline constexpr int max_exec_depth = 64;
// Lines executed through runCurrentLine (typed, or sent by a handler with
// consoleExecute) while as many such lines run are not executed: a line says
// so instead. The lines scripts read are bounded by the nesting of scripts.
inline constexpr int max_line_depth = max_exec_depth;
// Lines read, all together, by a chain of scripts in which a script runs itself
// again, directly or through others: from the first script so run down, every
// script's lines count, and once they are used up each stops at its next line;
// the scripts above the chain go on. The depth alone does not bound the work: a
// script that runs itself twice doubles it at every level. A script that runs
// no script of the chain above it runs whole, however long, nested or not.
inline constexpr long max_chain_script_lines = 100000;
// Characters of a script line that are executed; the rest of a longer line is skipped.
inline constexpr std::size_t max_script_line = 255;

void execCommand(ArgList* args);
void clrbuffCommand(ArgList* args);
void dumpcommandsCommand(ArgList* args);
