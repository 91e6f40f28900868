// Console variables: a piece of the host's or a module's memory, readable and
// writable from the console by name.
//
// The owner registers its storage under a name and keeps it valid until it
// unregisters the name; the console keeps only the name, the type and a pointer.
// `dumpvariables` lists them and `set <varname> <value>` changes one.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "console/name_map.h"
#include "orven/orven_module.h"

enum VariableType : int32_t {
    VARIABLE_BOOL = 1,
    VARIABLE_SHORT = 2,
    VARIABLE_INT = 3,
    VARIABLE_FLOAT = 5,
    VARIABLE_STRING = 6,
};

// The registrant's variable, by its type; the type code and type name follow
// from which pointer it holds.
using VariableStorage = std::variant<bool*, int16_t*, int32_t*, float*, String*>;

struct ConsoleVariable {
    VariableStorage storage; // owned by the registrant

    VariableType type() const;
    // "bool", "short", "int", "float" or "String", as `dumpvariables` shows it.
    const char* typeName() const;
};

// Ordered and compared like command names: byte by byte, case-sensitive.
extern NameMap<ConsoleVariable> variable_registry;

// Each adds a variable; a name that exists already, whatever its type, keeps its
// first registration. They return whether the variable was added (the host
// services entries ignore it).
bool registerBool(const char* name, bool* storage);
bool registerShort(const char* name, int16_t* storage);
bool registerInt(const char* name, int32_t* storage);
bool registerFloat(const char* name, float* storage);
bool registerString(const char* name, String* storage);
// Removes a variable by its exact name; the registrant's memory is not touched.
void unregisterVariable(const char* name);

// printf's "%6.<decimals>f" of the value: at least six characters, blank-padded.
std::string formatFloat(float value, int decimals);

void setCommand(ArgList* args);
void dumpvariablesCommand(ArgList* args);
