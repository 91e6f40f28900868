#include "console/variables.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/console_buffer.h"

namespace {

bool addVariable(const char* name, VariableType type, const char* type_name, void* storage) {
    return variable_registry.emplace(name, ConsoleVariable{type, type_name, storage}).second;
}

// The decimal text of a number, written into `text`: for a float the shortest
// text that reads back as the same float ("2.75", "0.1", "1e+10").
template <typename Number>
std::string_view decimalText(char (&text)[32], Number value) {
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string_view(text, static_cast<std::size_t>(result.ptr - text));
}

// std::atoi of the word. A word that starts with a digit, or a sign and a
// digit, as numbers typed for variables do, is read here: strtol, which atoi
// is, reads it the same in every locale, and 18 digits cannot overflow its
// long. The rest (leading white space, which the locale defines, longer
// numbers, no number) goes to std::atoi itself.
int readInt(const std::string& word) {
    const char* c = word.c_str();
    const bool negative = *c == '-';
    if (*c == '-' || *c == '+')
        ++c;
    if (*c < '0' || *c > '9')
        return std::atoi(word.c_str());
    int64_t value = 0;
    for (int digits = 0; *c >= '0' && *c <= '9'; ++c) {
        if (++digits > 18)
            return std::atoi(word.c_str());
        value = value * 10 + (*c - '0');
    }
    // atoi narrows strtol's long to int: the low 32 bits.
    return static_cast<int>(negative ? -value : value);
}

} // namespace

bool registerBool(const char* name, bool* storage) {
    return addVariable(name, VARIABLE_BOOL, "bool", storage);
}
bool registerShort(const char* name, int16_t* storage) {
    return addVariable(name, VARIABLE_SHORT, "short", storage);
}
bool registerInt(const char* name, int32_t* storage) {
    return addVariable(name, VARIABLE_INT, "int", storage);
}
bool registerFloat(const char* name, float* storage) {
    return addVariable(name, VARIABLE_FLOAT, "float", storage);
}
bool registerString(const char* name, String* storage) {
    return addVariable(name, VARIABLE_STRING, "String", storage);
}

void unregisterVariable(const char* name) {
    variable_registry.erase(name);
}

std::string formatFloat(float value, int decimals) {
    char format[8];
    std::snprintf(format, sizeof format, "%%6.%df", decimals);
    const double wide = value;
    const int length = std::snprintf(nullptr, 0, format, wide);
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, wide);
    return text;
}

void setCommand(ArgList* args) {
    if (args->size() < 2) {
        consolePrint("set: Sets a variable to the given value");
        consolePrint("Usage: \"set <varname> <value>\"");
        return;
    }
    const std::string& name = (*args)[0];
    auto found = variable_registry.find(name);
    if (found == variable_registry.end()) {
        consolePrintJoined({name, " does not exist"});
        return;
    }
    const std::string& word = (*args)[1];
    // The confirmed value: the word as read, or the number it gave.
    std::string_view value = word;
    char number[32];
    const ConsoleVariable& variable = found->second;
    switch (variable.type) {
    case VARIABLE_BOOL: {
        // "true" reads as 1 and "false" as 0; any other word by its leading number.
        const int on = word == "true" ? 1 : word == "false" ? 0 : readInt(word) != 0 ? 1 : 0;
        // The storage is one byte: write it as such, whatever the registrant's bool.
        *static_cast<unsigned char*>(variable.storage) = static_cast<unsigned char>(on);
        value = decimalText(number, on);
        break;
    }
    case VARIABLE_SHORT: {
        const int read = readInt(word);
        *static_cast<int16_t*>(variable.storage) = static_cast<int16_t>(static_cast<uint16_t>(read));
        value = decimalText(number, read);
        break;
    }
    case VARIABLE_INT: {
        const int read = readInt(word);
        *static_cast<int32_t*>(variable.storage) = read;
        value = decimalText(number, read);
        break;
    }
    case VARIABLE_FLOAT: {
        const float read = static_cast<float>(std::atof(word.c_str()));
        *static_cast<float*>(variable.storage) = read;
        value = decimalText(number, read);
        break;
    }
    case VARIABLE_STRING:
        *static_cast<String*>(variable.storage) = word;
        break;
    }
    consolePrintJoined({name, " has been set to ", value});
}

void dumpvariablesCommand(ArgList*) {
    if (variable_registry.empty()) {
        consolePrint("No variables have been registered");
        consolePrint("");
        return;
    }
    consolePrint("Registered variables");
    consolePrint("====================");
    consolePrint("");
    consolePrint("Format: <type> - <name>: <value>");
    for (const auto& [name, variable] : variable_registry) {
        std::string value;
        switch (variable.type) {
        case VARIABLE_BOOL:
            value = *static_cast<const unsigned char*>(variable.storage) != 0 ? "true" : "false";
            break;
        case VARIABLE_SHORT:
            value = std::to_string(*static_cast<const int16_t*>(variable.storage));
            break;
        case VARIABLE_INT:
            value = std::to_string(*static_cast<const int32_t*>(variable.storage));
            break;
        case VARIABLE_FLOAT:
            value = formatFloat(*static_cast<const float*>(variable.storage), 3);
            break;
        case VARIABLE_STRING:
            value = *static_cast<const String*>(variable.storage);
            break;
        }
        consolePrint(variable.typeName + " - " + name + ": " + value);
    }
    consolePrint("");
}
