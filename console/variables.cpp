#include "console/variables.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/console_buffer.h"

namespace {

bool addVariable(const char* name, VariableStorage storage) {
    return variable_registry.emplace(name, ConsoleVariable{storage}).second;
}

// The type code and type name of each storage type.
struct VariableKind {
    VariableType type;
    const char* name;
};
constexpr VariableKind kindOf(const bool*) {
    return {VARIABLE_BOOL, "bool"};
}
constexpr VariableKind kindOf(const int16_t*) {
    return {VARIABLE_SHORT, "short"};
}
constexpr VariableKind kindOf(const int32_t*) {
    return {VARIABLE_INT, "int"};
}
constexpr VariableKind kindOf(const float*) {
    return {VARIABLE_FLOAT, "float"};
}
constexpr VariableKind kindOf(const String*) {
    return {VARIABLE_STRING, "String"};
}
VariableKind kindOf(const VariableStorage& storage) {
    return std::visit([](const auto* typed) { return kindOf(typed); }, storage);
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
// numbers, no number) goes to std::atoi itself. `as_written` tells whether the
// word is the number's own decimal text, as `set` confirms it: a minus or no
// sign, then up to 9 digits (an int holds them unwrapped) without a leading
// zero, and nothing after them.
struct ReadInt {
    int value;
    bool as_written;
};
ReadInt readInt(const std::string& word) {
    auto isDigit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    const char* const text = word.c_str();
    const bool negative = text[0] == '-';
    const std::size_t first = negative || text[0] == '+' ? 1 : 0;
    if (!isDigit(text[first]))
        return {std::atoi(text), false};
    int64_t value = 0;
    std::size_t end = first;
    // The word ends in a NUL, so the byte after 18 digits can be read.
    for (; end - first < 18 && isDigit(text[end]); ++end)
        value = value * 10 + (text[end] - '0');
    if (isDigit(text[end]))
        return {std::atoi(text), false};
    const std::size_t digits = end - first;
    const bool as_written = text[0] != '+' && end == word.size() && digits <= 9 &&
                            (text[first] != '0' || (digits == 1 && !negative));
    // atoi narrows strtol's long to int: the low 32 bits.
    return {static_cast<int>(negative ? -value : value), as_written};
}

// `set`'s conversions: each stores the value word in the variable and returns
// the text that confirms it, written into `number` where it is a number.
using Confirmation = std::string_view;
using NumberText = char[32];

Confirmation store(bool* storage, const std::string& word, NumberText& number) {
    // "true" reads as 1 and "false" as 0; any other word by its leading number.
    const int on = word == "true" ? 1 : word == "false" ? 0 : readInt(word).value != 0 ? 1 : 0;
    // The storage is one byte: write it as such, whatever the registrant's bool.
    *reinterpret_cast<unsigned char*>(storage) = static_cast<unsigned char>(on);
    return decimalText(number, on);
}
// An int or a short confirms the number read, which a word typed as that
// number already spells.
Confirmation confirmInt(ReadInt read, const std::string& word, NumberText& number) {
    return read.as_written ? std::string_view(word) : decimalText(number, read.value);
}
Confirmation store(int16_t* storage, const std::string& word, NumberText& number) {
    const ReadInt read = readInt(word);
    *storage = static_cast<int16_t>(static_cast<uint16_t>(read.value));
    return confirmInt(read, word, number);
}
Confirmation store(int32_t* storage, const std::string& word, NumberText& number) {
    const ReadInt read = readInt(word);
    *storage = read.value;
    return confirmInt(read, word, number);
}
Confirmation store(float* storage, const std::string& word, NumberText& number) {
    const float read = static_cast<float>(std::atof(word.c_str()));
    *storage = read;
    return decimalText(number, read);
}
Confirmation store(String* storage, const std::string& word, NumberText&) {
    *storage = word;
    return word;
}

// `dumpvariables`' value texts.
std::string valueText(const bool* storage) {
    // Any byte but 0 is true, read as a byte: a registrant's bool may hold another.
    return *reinterpret_cast<const unsigned char*>(storage) != 0 ? "true" : "false";
}
std::string valueText(const int16_t* storage) {
    return std::to_string(*storage);
}
std::string valueText(const int32_t* storage) {
    return std::to_string(*storage);
}
std::string valueText(const float* storage) {
    return formatFloat(*storage, 3);
}
std::string valueText(const String* storage) {
    return *storage;
}

} // namespace

VariableType ConsoleVariable::type() const {
    return kindOf(storage).type;
}

const char* ConsoleVariable::typeName() const {
    return kindOf(storage).name;
}

bool registerBool(const char* name, bool* storage) {
    return addVariable(name, storage);
}
bool registerShort(const char* name, int16_t* storage) {
    return addVariable(name, storage);
}
bool registerInt(const char* name, int32_t* storage) {
    return addVariable(name, storage);
}
bool registerFloat(const char* name, float* storage) {
    return addVariable(name, storage);
}
bool registerString(const char* name, String* storage) {
    return addVariable(name, storage);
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
    NumberText number;
    const Confirmation value =
        std::visit([&](auto* storage) { return store(storage, word, number); }, found->second.storage);
    // The name is a registered one, and a number's text holds no NUL; a String's
    // value is the word as it was given.
    if (std::holds_alternative<String*>(found->second.storage))
        consolePrintJoined({name, " has been set to ", value});
    else
        consolePrintJoinedWithoutNul({name, " has been set to ", value});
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
        const std::string value =
            std::visit([](const auto* storage) { return valueText(storage); }, variable.storage);
        consolePrint(variable.typeName() + std::string(" - ") + name + ": " + value);
    }
    consolePrint("");
}
