// The console's logic: the two splitters, line execution and the registry, the
// storage of lines and names, variables and their conversions, float formatting,
// Tab completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/builtin_commands.h"
#include "app/startup.h"
#include "console/commands.h"
#include "console/completion.h"
#include "console/console_buffer.h"
#include "console/name_map.h"
#include "console/text_lines.h"
#include "console/variables.h"
#include "doubles/platform_doubles.h"

#include <sys/stat.h>

// Counts the allocations made while `counting_allocations` is set, to show what
// a line allocates.
namespace {
// Neither variable is atomic, so the flag may be set only while a single thread runs. The pipe
// test, whose writer thread allocates as well, leaves it false.
bool counting_allocations = false;
long allocations = 0;
} // namespace

// Replaces the global operator new for the whole test program, so allocations made inside the
// console code are counted as well as those made here. malloc(0) may return null, which would look
// like a failure, hence the one byte asked for a size of zero.
void* operator new(std::size_t size) {
    if (counting_allocations)
        ++allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    // operator new may not return null, so a failed malloc has to become an exception.
    throw std::bad_alloc();
}
// Out of line, so that the compiler does not see free() meet operator new.
[[gnu::noinline]] void operator delete(void* block) noexcept {
    // Blocks come from malloc in the operator new above, so free() is their match; it also takes
    // null, as operator delete must.
    std::free(block);
}
// The compiler may call the sized or the unsized form for the same kind of object, so both are
// replaced together. The size goes unused because free() needs only the pointer.
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

// The console's state is held in globals that outlive a test, so each test using this fixture
// starts by emptying them. Tests written with plain TEST get none of this and must clear what they
// use themselves.
class Console : public ::testing::Test {
protected:
    // Clearing the variable registry matters beyond tidiness: tests register the addresses of
    // their own locals, and those are gone by the time the next test starts. history_index goes
    // back to 0 along with the history it points into.
    void SetUp() override {
        console_buffer.clear();
        command_registry.clear();
        variable_registry.clear();
        command_history.clear();
        history_index = 0;
        current_line.clear();
        doubles::reset();
    }
    // Copies the lines out as strings, so a result kept in a variable stays as it was when the
    // buffer is cleared or printed to afterwards.
    std::vector<std::string> printed() const { return std::vector<std::string>(console_buffer); }
};

// tokenizeLine appends to the list it is given, so each call starts from a new one.
ArgList tokens(const std::string& line) {
    ArgList list;
    tokenizeLine(line, list);
    return list;
}

struct TokenCase {
    const char* line;
    std::vector<std::string> words;
};

TEST(Splitters, TokenizeLineQuoting) {
    // In the last quoting cases, empty quotes make the text after them one word, blanks included,
    // up to the next quote: "\"\" a \"b" gives " a " and then "b". Empty quotes at the end of a
    // line add no word.
    const TokenCase cases[] = {
        {"exec a.txt", {"exec", "a.txt"}},
        {"  set   x  5  ", {"set", "x", "5"}},
        {"a\tb c", {"a\tb", "c"}},                             // only the blank separates
        {"exec \"my file.orven\"", {"exec", "my file.orven"}}, // quotes group blanks
        {"set name \"two words\"", {"set", "name", "two words"}},
        {"ab\"cd ef", {"abcd", "ef"}},               // a quote inside a word is dropped
        {"\"group\"rest x", {"group", "rest", "x"}}, // a closing quote ends the word at once
        {"say \"never closed", {"say", "never closed"}},
        {"\"\" a b", {" a b"}}, // empty quotes: the rest becomes one word
        {"\"\" a \"b", {" a ", "b"}},
        {"x \"\"", {"x"}},
        {"   ", {}},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(tokens(c.line), c.words) << "line: [" << c.line << "]";
}

TEST(Splitters, TokenizeEmptyLineLeavesListAlone) {
    // The list starts with a word in it to show that splitting adds to a list and does not clear
    // it first: after "more" it holds "kept" and "more". An empty line returns false and adds
    // nothing.
    ArgList list{"kept"};
    EXPECT_FALSE(tokenizeLine("", list));
    EXPECT_EQ(list, ArgList{"kept"});
    EXPECT_TRUE(tokenizeLine("more", list));
    EXPECT_EQ(list, (ArgList{"kept", "more"}));
}

TEST(Splitters, GetWord) {
    struct Case {
        const char* line;
        int index;
        char separator;
        const char* word;
    };
    // Words count from 0 and a run of separators counts as one, so word 2 of "a,b,,c" is "c" and
    // not the empty text between the commas. An index past the last word gives an empty string.
    const Case cases[] = {
        {"", 0, ' ', ""},
        {"exec a b", 0, ' ', "exec"},
        {"exec a b", 2, ' ', "b"},
        {"exec a b", 3, ' ', ""},
        {"   lead  runs  ", 1, ' ', "runs"},
        {"\"quoted word\" x", 0, ' ', "\"quoted"}, // quotes are ordinary here
        {"a,b,,c", 2, ',', "c"},
        {"    ", 0, ' ', ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getWord(c.line, c.index, c.separator), c.word) << c.line << " #" << c.index;
}

std::vector<std::string> seen_args;
// Copies the words, because the test reads them after consoleExecute has returned and the
// handler's list is no longer its to use.
void recordArgs(ArgList* args) {
    seen_args = *args;
}
// Leaves a mark in the console buffer, so a call that reached this handler by mistake can be told
// from one that reached recordArgs.
void otherHandler(ArgList*) {
    consolePrint("other");
}

TEST_F(Console, LineExecutionDispatchesOrEchoes) {
    registerCommand("rec", recordArgs);
    consoleExecute("rec one \"two three\"");
    // The handler receives the words after the command, without the command word itself.
    EXPECT_EQ(seen_args, (std::vector<std::string>{"one", "two three"}));

    consoleExecute("REC upper");      // case-sensitive: echoed
    consoleExecute("\"rec\" quoted"); // a quoted command word is no command
    consoleExecute("   ");            // blanks only: recorded and echoed
    consoleExecute("");               // empty: nothing at all
    EXPECT_EQ(printed(), (std::vector<std::string>{"REC upper", "\"rec\" quoted", "   "}));
    // Lines that ran a command and lines that were merely echoed are both recorded, in the order
    // executed. The empty line leaves no entry, so four lines remain of the five executed.
    EXPECT_EQ(command_history,
              (std::vector<std::string>{"rec one \"two three\"", "REC upper", "\"rec\" quoted", "   "}));
    // The index ends one past the newest entry, which is the size of the history.
    EXPECT_EQ(history_index, 4u);
    EXPECT_TRUE(current_line.empty());
}

// A handler's list is its own: a line it executes meanwhile, and the lines
// after it, see only their own words, whatever the handler did to its list.
ArgList outer_before, outer_after;
std::vector<ArgList> inner_seen;
// Records the words first and then adds one of its own. If the next line were given the same list
// uncleared, "left by inner" would turn up among its words.
void innerHandler(ArgList* args) {
    inner_seen.push_back(*args);
    args->push_back("left by inner");
}
// Runs two lines while its own list is still in use. The first has more words than the outer line,
// so a shared list would be overwritten, and outer_after would differ from outer_before.
void outerHandler(ArgList* args) {
    outer_before = *args;
    consoleExecute("inner a \"b c\" d e f g");
    consoleExecute("inner");
    outer_after = *args;
}
TEST_F(Console, NestedLinesHaveTheirOwnArguments) {
    registerCommand("outer", outerHandler);
    registerCommand("inner", innerHandler);
    inner_seen.clear();
    consoleExecute("outer one_long_argument_word two");
    consoleExecute("inner x");
    EXPECT_EQ(outer_before, (ArgList{"one_long_argument_word", "two"}));
    EXPECT_EQ(outer_after, outer_before);
    // The empty list in the middle belongs to "inner" without words: it saw neither the six words
    // of the line before nor the one that the handler had added.
    EXPECT_EQ(inner_seen, (std::vector<ArgList>{{"a", "b c", "d", "e", "f", "g"}, {}, {"x"}}));
    // A line enters the history before its handler runs, so the outer line stands ahead of the two
    // lines it executed.
    EXPECT_EQ(command_history, (std::vector<std::string>{"outer one_long_argument_word two",
                                                         "inner a \"b c\" d e f g", "inner", "inner x"}));
    EXPECT_EQ(history_index, 4u);
    EXPECT_TRUE(current_line.empty());
}

void ignoreArgs(ArgList*) {}
// Once a line of its shape has run, a line allocates nothing: its history entry
// and the line it prints go to the blocks those lines share, and its words to
// the strings kept from the line before.
TEST_F(Console, ALineAllocatesNothingOnceItsShapeHasRun) {
    int32_t number = 0;
    registerInt("counter_value", &number);
    registerCommand("set", setCommand);
    registerCommand("quiet", ignoreArgs);
    const char* const lines[] = {
        "set counter_value 12345", // prints "counter_value has been set to 12345"
        "set counter_value 1",
        "quiet \"a quoted argument of some length\" and_another_long_word",
        "quiet",
        "quiet \"a quoted argument of some length\" and_another_long_word x",
        "unknown words echoed back",
        "\"quiet\" \"a quoted command word\" is echoed",
    };
    for (const char* line : lines) {
        // The first run warms up whatever the line needs; the second, identical run is the one
        // measured.
        consoleExecute(line);
        // Room for one more entry is made in both lists before counting starts, so the occasional
        // growth of a list does not fall inside the measured run. The measured line adds at most
        // one entry to each.
        command_history.reserve(command_history.size() + 1);
        console_buffer.reserve(console_buffer.size() + 1);
        allocations = 0;
        // Only the call itself lies between setting and clearing the flag. The EXPECT comes after,
        // because building a failure message may allocate.
        counting_allocations = true;
        consoleExecute(line);
        counting_allocations = false;
        EXPECT_EQ(allocations, 0) << line;
    }
    // Two lines set the variable, 12345 and then 1, each run twice, so 1 is what remains.
    EXPECT_EQ(number, 1);
    EXPECT_EQ(command_history.back(), "\"quiet\" \"a quoted command word\" is echoed");
    EXPECT_EQ(console_buffer.back(), "\"quiet\" \"a quoted command word\" is echoed");
}

// Whatever was appended, each line reads back by index as it was given, as a
// C string too, and a line read early still reads the same after the list grew.
void expectLines(const TextLines& lines, const std::vector<std::string>& model, const char* what) {
    // The sizes are compared first because the loop indexes both lists by the model's size. A
    // failed ASSERT leaves this helper alone; the calling test carries on.
    ASSERT_EQ(lines.size(), model.size()) << what;
    for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(lines[i], model[i]) << what << ", line " << i;
        // Looks at the byte just past the line's length rather than for the first NUL, so the
        // check also holds for a line that has a NUL inside it.
        ASSERT_EQ(lines[i].c_str()[lines[i].size()], '\0') << what << ", line " << i;
    }
    EXPECT_TRUE(lines == model) << what;
}

TEST(TextLines, LinesReadBackByIndexAcrossBlocks) {
    const std::size_t block = 4096; // the first block's size
    const std::size_t largest = std::size_t{1} << 20;
    struct Case {
        const char* what;
        std::vector<std::size_t> lengths; // of the lines appended, in turn
    };
    // A line takes its length plus one byte for the terminator. So 4095 characters fill the
    // 4096-byte block exactly, 4096 are one byte too many, and after one line of 3000 only 1095
    // bytes are left for the next. The 60000 lines of 17 take 1,080,000 bytes, a little over 1
    // MiB.
    const Case cases[] = {
        {"one empty line", {0}},
        {"one character", {1}},
        {"empty lines between others", {0, 3, 0, 0, 5, 0}},
        {"filling the first block exactly", {block - 1, 0, 7}},
        {"one byte too many for the first block", {block, 2}},
        {"a line crossing into the next block", {3000, 3000, 3000}},
        {"a line longer than any block", {10, largest + 5, 20, largest, 30}},
        {"a long line first", {3 * largest, 1}},
        {"many short lines over many blocks", std::vector<std::size_t>(60000, 17)},
        {"lines on past the 1 MiB blocks, into blocks of a huge page", std::vector<std::size_t>(14000, 1000)},
        {"lengths that cycle", {}},
    };
    for (const Case& c : cases) {
        // An empty list of lengths stands for the generated ones. 7919 leaves 93 when divided by
        // 301, so the lengths run 0, 93, 186, 279, 71 and on; as 93 and 301 share no factor, all
        // lengths from 0 to 300 come up before the sequence repeats.
        std::vector<std::size_t> lengths = c.lengths;
        if (lengths.empty())
            for (std::size_t i = 0; i < 20000; ++i)
                lengths.push_back(i * 7919 % 301);
        TextLines lines;
        std::vector<std::string> model;
        // Holds the first three lines as they were read while the list was still short. Their data
        // pointers are compared at the end with those of the same lines, which shows that growth
        // leaves the characters where they are.
        std::vector<TextLine> read_early;
        for (std::size_t length : lengths) {
            std::string text(length, '\0');
            for (std::size_t i = 0; i < length; ++i)
                text[i] = static_cast<char>('a' + (model.size() + i) % 26);
            lines.push_back(text);
            model.push_back(text);
            if (read_early.size() < 3)
                read_early.push_back(lines.back());
        }
        expectLines(lines, model, c.what);
        for (std::size_t i = 0; i < read_early.size(); ++i)
            EXPECT_EQ(read_early[i].data(), lines[i].data()) << c.what << ": line " << i << " moved";
        // Checks the list's own conversion to strings, and the next line the same copy made
        // through the iterators.
        EXPECT_EQ(std::vector<std::string>(lines), model) << c.what;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), model) << c.what;
    }
}

TEST(TextLines, ClearResizeAndAssignKeepTheRestAsItWas) {
    TextLines lines;
    std::vector<std::string> model;
    // Adds to the list and the model together, so the two can differ only through what TextLines
    // does.
    auto add = [&](const std::string& text) {
        lines.push_back(text);
        model.push_back(text);
    };
    for (int i = 0; i < 5000; ++i)
        add("before " + std::to_string(i));
    lines.clear();
    model.clear();
    expectLines(lines, model, "cleared");
    // The lines added after the clear have 0 to 49 leading x's and so other lengths than the ones
    // before it; characters left over from the old lines would show in the comparison.
    for (int i = 0; i < 5000; ++i)
        add(std::string(static_cast<std::size_t>(i % 50), 'x') + std::to_string(i));
    expectLines(lines, model, "after clear");

    // Shrinking to 4 drops the tail, and the next line becomes the fifth. Growing to 7 then adds
    // two empty lines, after which one more is appended, so the model ends with eight.
    lines.resize(4);
    model.resize(4);
    add("after resize");
    lines.resize(7);
    model.resize(7);
    // The length is given because a string built from the literal alone would end at the NUL. The
    // line has to come back with all 8 characters.
    add(std::string("with\0nul", 8));
    expectLines(lines, model, "resized");

    // The copy is made before the move and compared after the source has taken a new line, so it
    // must not share changes with the list it came from.
    const TextLines copy = lines;
    TextLines moved = std::move(lines);
    // A list that was moved from has to be empty and still usable: the comparison below expects
    // this line and nothing else in it.
    lines.push_back("into the moved-from list");
    expectLines(copy, model, "copy");
    expectLines(moved, model, "moved");
    expectLines(lines, {"into the moved-from list"}, "moved-from");
    // Hands the model's lines back to `lines`, and the single line pushed after the move goes to
    // `moved`.
    moved.swap(lines);
    expectLines(lines, model, "swapped");

    lines.assign(3, "same");
    expectLines(lines, {"same", "same", "same"}, "assigned");
    lines.shrink_to_fit();
    expectLines(lines, {"same", "same", "same"}, "shrunk");
    lines.clear();
    // Shrinking an already cleared list is the case with nothing left to keep; the next append has
    // to work all the same.
    lines.shrink_to_fit();
    lines.push_back("after shrinking");
    expectLines(lines, {"after shrinking"}, "after shrinking");
    // With one line in the list, index 1 is the first that is out of range.
    EXPECT_THROW(lines.at(1), std::out_of_range);
}

TEST(NameMap, FindsEveryNameAndListsInByteOrder) {
    NameMap<int> names;
    std::map<std::string, int> model;
    // Enough names to grow the table several times, with shared starts, ends
    // and lengths, and bytes above 127.
    for (int i = 0; i < 300; ++i) {
        // As 37 and 1000 share no factor, i * 37 % 1000 differs for all 300 values of i, so no
        // name comes up twice. The names used below come from here: i = 0 gives "screen_0", i = 1
        // "a37" and i = 3 "screen_111".
        std::string name = (i % 3 == 0   ? "screen_"
                            : i % 3 == 1 ? "a"
                                         : "\xe9") +
                           std::to_string(i * 37 % 1000);
        EXPECT_EQ(names.emplace(name, i).second, model.emplace(name, i).second) << name;
    }
    EXPECT_FALSE(names.emplace("screen_0", -1).second); // the first stays
    // Removal is tried both ways, by name and by the iterator that find returns; the model loses
    // the same names each time.
    names.erase("a37");
    model.erase("a37");
    names.erase(names.find("screen_111"));
    model.erase("screen_111");
    names["added"] = 5;
    model["added"] = 5;

    // std::map orders strings by unsigned byte, so comparing the two ranges element by element
    // checks the order as well as the contents; names starting with 0xE9 have to come last. The
    // captured model must match the map at each call.
    auto check = [&](const NameMap<int>& map, const char* what) {
        ASSERT_EQ(map.size(), model.size()) << what;
        EXPECT_TRUE(std::equal(map.begin(), map.end(), model.begin(), model.end())) << what;
        for (const auto& [name, value] : model) {
            ASSERT_NE(map.find(name), map.end()) << what << ": " << name;
            EXPECT_EQ(map.at(name), value) << what << ": " << name;
        }
        // Near misses: the empty name, a bare start of other names, the two names erased, a name
        // in another case and one with a digit too many.
        for (const char* missing : {"", "a", "a37", "screen_111", "screen_", "Screen_0", "screen_00"})
            EXPECT_EQ(map.count(missing), 0u) << what << ": " << missing;
    };
    check(names, "built");
    const NameMap<int> copy = names;
    NameMap<int> moved = std::move(names);
    check(copy, "copy");
    check(moved, "moved");
    // The move has to leave the source empty, and the assignment that follows has to fill it
    // again.
    EXPECT_EQ(names.count("added"), 0u);
    names = copy;
    check(names, "assigned");
    names.clear();
    EXPECT_EQ(names.find("added"), names.end());
}

// Names of every length the comparison treats its own way tell apart from
// names that differ from them in any one byte.
TEST(NameMap, NamesThatDifferInOneByteAreTold) {
    for (std::size_t length = 1; length <= 20; ++length) {
        NameMap<int> names;
        std::string name;
        // The name is made of consecutive letters from 'a', reaching 't' at length 20. An
        // uppercase 'Z' is therefore a real change at whichever position it is put.
        for (std::size_t i = 0; i < length; ++i)
            name += static_cast<char>('a' + i);
        names.emplace(name, 1);
        for (std::size_t i = 0; i < length; ++i) {
            std::string other = name;
            other[i] = 'Z';
            EXPECT_EQ(names.find(other), names.end()) << other;
            // Looking up the right name after each miss shows that the miss did not disturb the
            // entry, and makes it the last one found before the next near miss is tried.
            EXPECT_EQ(names.find(name)->second, 1) << name;
        }
        // The name without its first letter has another length; at length 1 this looks up the
        // empty name.
        EXPECT_EQ(names.find(name.substr(1)), names.end()) << name;
    }
}

// `find` tries the entry it found last before hashing: that entry is never
// one the map no longer holds, nor another map's.
TEST(NameMap, TheEntryFoundLastIsForgottenWhenTheMapChanges) {
    NameMap<int> names;
    names.emplace("speed", 1);
    names.emplace("value", 2); // the same length
    EXPECT_EQ(names.find("speed")->second, 1);
    // The same name is asked for twice in a row, so the second lookup can be answered from the
    // remembered entry.
    EXPECT_EQ(names.find("speed")->second, 1);
    EXPECT_EQ(names.find("value")->second, 2);
    // Has the length of "value", the entry just found, and differs in the last byte alone, so
    // comparing lengths is not enough to accept the remembered entry.
    EXPECT_EQ(names.find("valuf"), names.end());
    EXPECT_EQ(names.find("value")->second, 2);
    // The entry is erased right after being found, when it is the remembered one; the lookup that
    // follows must not return it.
    names.erase("value");
    EXPECT_EQ(names.find("value"), names.end());

    EXPECT_EQ(names.find("speed")->second, 1);
    // Copied while "speed" is the entry last found. Erasing it from the original must leave the
    // copy finding its own entry, not one of the map it was copied from.
    NameMap<int> copy = names;
    names.erase("speed");
    EXPECT_EQ(names.find("speed"), names.end());
    EXPECT_EQ(copy.find("speed")->second, 1);
    // The name comes back with another value, so an answer of 1 would mean that the old entry was
    // still remembered.
    names.emplace("speed", 3);
    EXPECT_EQ(names.find("speed")->second, 3);

    // After the move the entry belongs to `moved`, and the emptied source must no longer find it.
    // The assignment and the clear below then try the same with the roles exchanged.
    NameMap<int> moved = std::move(copy);
    EXPECT_EQ(moved.find("speed")->second, 1);
    EXPECT_EQ(copy.find("speed"), copy.end());
    copy = moved;
    moved.clear();
    EXPECT_EQ(moved.find("speed"), moved.end());
    EXPECT_EQ(copy.find("speed")->second, 1);
}

TEST(ConsoleBuffer, PrintJoinedIsPrintOfTheConcatenation) {
    // No fixture runs for this test, so the buffer may still hold lines from an earlier one.
    console_buffer.clear();
    consolePrintJoined({"speed", " has been set to ", "2.75"});
    consolePrintJoined({});
    // The explicit length of 5 lets the NUL into the middle piece. The printed line ends at that
    // NUL, so the rest of the piece and the piece after it are dropped and "cut" remains. An empty
    // list of pieces, as in the line before, prints an empty line.
    consolePrintJoined({"cut", std::string_view("\0here", 5), " and after"});
    EXPECT_EQ(console_buffer, (std::vector<std::string>{"speed has been set to 2.75", "", "cut"}));
}

TEST_F(Console, RegistryKeepsFirstRegistrationAndSortsByByte) {
    EXPECT_TRUE(registerCommand("beta", recordArgs));
    EXPECT_FALSE(registerCommand("beta", otherHandler)); // ignored: first stays
    registerCommand("Beta", otherHandler);
    registerCommand("alpha", otherHandler);
    registerCommand("\xe9t\xe9", otherHandler); // bytes above 127 sort last
    registerCommand("be", otherHandler);
    // Removing a name that was never registered has to be harmless, and the list dumped below
    // shows the others still there.
    unregisterCommand("missing");
    consoleExecute("beta x");
    EXPECT_EQ(seen_args, std::vector<std::string>{"x"});

    registerCommand("dumpcommands", dumpcommandsCommand);
    console_buffer.clear();
    consoleExecute("dumpcommands");
    // Uppercase bytes come before lowercase ones, so "Beta" leads, and a name comes before the
    // longer names that start with it, so "be" precedes "beta".
    EXPECT_EQ(printed(), (std::vector<std::string>{"Registered commands", "===================", "", "Beta",
                                                   "alpha", "be", "beta", "dumpcommands", "\xe9t\xe9", ""}));
}

TEST_F(Console, ClrbuffEmptiesHistoryIncludingItsOwnLine) {
    registerCommand("clrbuff", clrbuffCommand);
    consoleExecute("one");
    // The line is in the history before its handler runs, so the handler clears it with the rest,
    // and nothing is added back once it returns.
    consoleExecute("clrbuff");
    EXPECT_TRUE(command_history.empty());
    EXPECT_EQ(history_index, 0u);
}

TEST_F(Console, ExitPostsTheQuitMessageAndCarriesOn) {
    registerCommand("exit", exitCommand);
    // The extra word is ignored. The platform double records the posted message, so the test can
    // look at it and the process goes on.
    consoleExecute("exit now");
    ASSERT_EQ(doubles::posted_messages.size(), 1u);
    EXPECT_EQ(doubles::posted_messages.front().message, WM_QUIT);
    EXPECT_EQ(printed(), std::vector<std::string>{"Exiting ORVEN..."});
}

TEST_F(Console, ScriptsThatFanOutStopAtTheirLineBudget) {
    // Every run of twice.orven runs it twice more: 2^63 runs down to the nesting
    // limit. Each chain that its first run starts (one for each of its lines)
    // stops at the budget, and the outer script goes on once they have.
    std::ofstream("outer.orven") << "exec twice.orven\nafter\n";
    // Each of these temporary streams is destroyed at the end of its statement, which writes out
    // and closes the file before a script is read.
    std::ofstream("twice.orven") << "exec twice.orven\nexec twice.orven\n";
    std::ofstream("again.orven") << "exec once.orven\n";
    std::ofstream("once.orven") << "ran\n";
    // With an empty resource directory the scripts are found in the working directory, where they
    // were just written. The value is a global that the fixture does not assign, so it is saved
    // here and put back after the last exec.
    const std::string directory = resource_directory;
    resource_directory.clear();
    registerCommand("exec", execCommand);
    consoleExecute("exec outer.orven");
    // Both lists are copied before the second exec below adds its own lines to them.
    const std::vector<std::string> history = std::vector<std::string>(command_history);
    const std::vector<std::string> output = printed();
    consoleExecute("exec again.orven"); // the next exec has the whole budget again
    resource_directory = directory;
    for (const char* name : {"outer.orven", "twice.orven", "again.orven", "once.orven"})
        std::remove(name);

    // The line typed, outer.orven's two, the first twice.orven's two, and the
    // two chains' lines.
    EXPECT_EQ(history.size(), 5 + 2 * static_cast<size_t>(max_chain_script_lines));
    EXPECT_EQ(history.back(), "after");
    // The limit is written out as a number here, while the size check above uses
    // max_chain_script_lines.
    const std::string stopped = "exec: twice.orven stopped: scripts that run themselves read 100000 lines";
    // Two messages, one for each chain: the nested runs inside a chain end with it and do not
    // report a stop of their own.
    EXPECT_EQ(std::count(output.begin(), output.end(), stopped), 2);
    ASSERT_GE(output.size(), 2u);
    // The stop of the second chain is the last thing printed before the outer script goes on with
    // its own "after".
    EXPECT_EQ(output[output.size() - 2], stopped);
    EXPECT_EQ(output.back(), "after");
    EXPECT_EQ(printed().back(), "ran");
}

// Only a script that runs again while it runs fans out: a long script run by
// others, however deep, runs whole, and so does a script that others run one
// after another; a chain through other files, or through another name of the
// same file, is still a chain.
TEST_F(Console, ScriptsThatDoNotRunThemselvesRunWhole) {
    // Ten lines more than a chain may read, so the script would be cut short if the budget were
    // applied to it.
    const long length = max_chain_script_lines + 10;
    {
        // The enclosing braces close the stream, so all of the file is written before the script
        // is executed.
        std::ofstream script("whole-long.orven");
        for (long i = 0; i < length; ++i)
            script << "line " << i << '\n';
    }
    std::ofstream("whole-outer.orven") << "exec whole-middle.orven\nexec whole-middle.orven\nafter\n";
    std::ofstream("whole-middle.orven") << "exec whole-long.orven\n";
    // ping and pong run each other twice, pong through another name of ping.
    std::ofstream("whole-ping.orven") << "exec whole-pong.orven\nexec whole-pong.orven\n";
    // The "./" spells the same file differently, so a check that compared names as written would
    // not see that ping is running again.
    std::ofstream("whole-pong.orven") << "exec ./whole-ping.orven\nexec ./whole-ping.orven\n";
    std::ofstream("whole-fan.orven") << "exec whole-ping.orven\nexec whole-long.orven\n";
    const std::string directory = resource_directory;
    resource_directory.clear();
    registerCommand("exec", execCommand);
    consoleExecute("exec whole-outer.orven");
    const std::vector<std::string> nested = std::vector<std::string>(command_history);
    // Emptied so that the counts below cover the second script alone.
    command_history.clear();
    console_buffer.clear();
    consoleExecute("exec whole-fan.orven");
    resource_directory = directory;
    for (const char* name : {"whole-long.orven", "whole-outer.orven", "whole-middle.orven",
                             "whole-ping.orven", "whole-pong.orven", "whole-fan.orven"})
        std::remove(name);

    // The line typed, the outer script's three and the middle one's one, twice,
    // and the long one's lines twice.
    EXPECT_EQ(nested.size(), 6 + 2 * static_cast<size_t>(length));
    // The last line of the long script stands directly before the outer script's "after", so
    // neither of its two runs ended early at the close of the history.
    EXPECT_EQ(nested[nested.size() - 2], "line " + std::to_string(length - 1));
    EXPECT_EQ(nested.back(), "after");
    // Four chains start where ping runs again, one for each of pong's lines in
    // each of ping's; the long script, after them and outside any chain,
    // runs whole.
    const std::vector<std::string> output = printed();
    // Counts by the part of the message after the script's name, so the name with which a stop is
    // reported does not matter. Two lines in ping times two in pong make the four.
    EXPECT_EQ(std::count_if(output.begin(), output.end(),
                            [](const std::string& line) {
                                return line.find(" stopped: scripts that run themselves read 100000 lines") !=
                                       std::string::npos;
                            }),
              4);
    EXPECT_EQ(command_history.back(), "line " + std::to_string(length - 1));
    EXPECT_EQ(output.back(), "line " + std::to_string(length - 1));
}

// A script's lines are the lines std::getline reads from the file, wherever
// they fall against the blocks the file is read in (8 KiB), then cut at a CR
// before the line feed, at 255 characters and at a NUL; empty ones run nothing.
TEST_F(Console, ScriptLinesAreTheLinesGetlineReads) {
    const std::size_t block = 8192;
    // The line feed is added to the length given, so a length of block - 1 puts it at offset 8191,
    // the last byte of the first block, and a length of block puts it at offset 8192, the first
    // byte of the second.
    auto lineOf = [](std::size_t length, char fill) { return std::string(length, fill) + "\n"; };
    struct Case {
        const char* what;
        std::string file;
    };
    std::string lines_over_blocks;
    // Goes on until the text is at least three blocks long. The line lengths vary, so the block
    // boundaries fall at different places within the lines.
    for (int i = 0; lines_over_blocks.size() < 3 * block; ++i)
        lines_over_blocks +=
            "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 90), 'x') + "\n";
    // Texts with a NUL are built with a length or piece by piece, since a string made from a bare
    // literal would end at the first NUL. An example is the 18 bytes of "a\0b\nclean\nc\0d\nlast",
    // where the two cut lines have a whole one between them.
    const Case cases[] = {
        {"an empty file", ""},
        {"one line without a line feed", "alone"},
        {"empty lines and a CR LF", "a\n\n\r\nb\r\nc"},
        {"a NUL inside a line", std::string("be\0fore\nafter\n", 15)},
        {"a line feed as the block's last byte", lineOf(block - 1, 'a') + "next\n"},
        {"a line feed as the next block's first byte", lineOf(block, 'b') + "next"},
        {"a line over three blocks, cut", lineOf(3 * block + 10, 'c') + "after"},
        {"a last line that ends the second block", lineOf(block - 1, 'd') + std::string(block, 'e')},
        {"many lines over blocks", lines_over_blocks},
        {"tabs and a lone CR stay in the line", "set\tvalue 1\na\rb\n\t\n"},
        {"a CR as the block's last byte, its LF the next block's first",
         lineOf(block - 2, 'h') + "\r\nnext\n"},
        {"NULs in two lines of one block", std::string("a\0b\nclean\nc\0d\nlast", 18)},
        {"a NUL as the block's last byte, in a line that goes on",
         std::string(block - 1, 'i') + '\0' + "tail\nnext"},
        {"a NUL in the second block of a line", lineOf(block - 1, 'j') + "k" + std::string(1, '\0') + "l\n"},
        {"a NUL past the length kept", std::string(280, 'm') + '\0' + std::string(20, 'n') + "\nafter\n"},
        {"a line of the length kept, then a CR", std::string(max_script_line, 'o') + "\r\n"},
        {"a line one longer, then a CR", std::string(max_script_line + 1, 'p') + "\r\nnext"},
        {"a CR inside the bytes kept, the line going on", std::string(max_script_line, 'q') + "\rtail\n"},
        {"a long line's CR far past the bytes kept", std::string(2 * block, 'r') + "\r\nnext\n"},
        {"a long last line without a line feed", "first\n" + std::string(block + 300, 's')},
    };
    const std::string directory = resource_directory;
    resource_directory.clear();
    registerCommand("exec", execCommand);
    for (const Case& c : cases) {
        std::ofstream("lines.orven", std::ios::binary) << c.file;
        // The typed line comes first in the history, ahead of the lines read from the file; for an
        // empty file it is the only entry.
        std::vector<std::string> expected{"exec lines.orven"};
        std::istringstream model(c.file);
        for (std::string line; std::getline(model, line);) {
            // The CR is taken off before the length is cut, and only at the line's end. With 256
            // p's and a CR the CR goes and 255 p's are kept; a CR in the middle of a line is an
            // ordinary character.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Without a NUL, find returns npos, and the minimum is then the length limit. With 280
            // m's before the NUL the limit is again the smaller, so 255 characters are kept.
            // substr accepts a count beyond the end, so shorter lines stay whole.
            line = line.substr(0, std::min<std::size_t>(line.find('\0'), max_script_line));
            if (!line.empty())
                expected.push_back(line);
        }
        command_history.clear();
        consoleExecute("exec lines.orven");
        EXPECT_TRUE(command_history == expected)
            << c.what << ": " << command_history.size() << " lines, " << expected.size() << " expected";
    }
    resource_directory = directory;
    std::remove("lines.orven");
}

// A script line reaches its handler split as the same line typed is, and its
// history entry and echo are the line as it was written.
std::vector<ArgList> recorded;
void recordEach(ArgList* args) {
    // Keeps a copy of the words of each call, including empty lists, so the number of calls can be
    // compared too.
    recorded.push_back(*args);
}
TEST_F(Console, ScriptLinesRunAsTheSameLinesTyped) {
    const char* const lines[] = {
        "rec plain words",
        "rec   many    blanks  ",
        "rec \"a quoted word\" after",
        "rec \"\" \"empty quotes\"",
        "rec mid\"quote\"d word",
        "rec \"unclosed quote",
        "rec\ttab inside the command word",
        "rec tab\tinside a word",
        "\"rec\" a quoted command word",
        "unknown command",
        "rec",
    };
    registerCommand("rec", recordEach);
    registerCommand("exec", execCommand);
    std::vector<ArgList> typed;
    std::string script;
    for (const char* line : lines) {
        consoleExecute(line);
        script += std::string(line) + "\n";
    }
    // Takes the words recorded from the typed lines and leaves `recorded` empty for the script's
    // run, because `typed` was empty until now.
    typed.swap(recorded);
    // Output and history of the typed lines are copied before both are cleared for the second run.
    const std::vector<std::string> typed_printed = printed();
    const std::vector<std::string> typed_history(command_history);

    std::ofstream("typed.orven") << script;
    const std::string directory = resource_directory;
    resource_directory.clear();
    console_buffer.clear();
    command_history.clear();
    consoleExecute("exec typed.orven");
    resource_directory = directory;
    std::remove("typed.orven");

    EXPECT_EQ(recorded, typed);
    std::vector<std::string> history{"exec typed.orven"};
    history.insert(history.end(), typed_history.begin(), typed_history.end());
    EXPECT_EQ(command_history, history);
    // exec prints this line before the first script line runs. It is output only and so has no
    // counterpart in the history.
    std::vector<std::string> echoed{"Executing typed.orven"};
    echoed.insert(echoed.end(), typed_printed.begin(), typed_printed.end());
    EXPECT_EQ(printed(), echoed);
    // Eight of the eleven lines reach the handler. The one with a tab in its command word, the one
    // with the command word in quotes and the unknown command are echoed.
    ASSERT_EQ(typed.size(), 8u); // a tab does not end the command word
    EXPECT_EQ(typed[2], (ArgList{"a quoted word", "after"}));
    // The fixture does not empty this global, so the test does it.
    recorded.clear();
}

// A script read from a pipe runs each line as it arrives: the writer sends the
// next line only once the one before has run, so a reader that waits for more
// than has arrived sees the next line only when the writer gives up and closes.
std::promise<void>* lines_to_run = nullptr;
// Each call fulfils the next promise and moves on by one, so the pipe may carry no more "ran"
// lines than the array has promises.
void lineRan(ArgList*) {
    (lines_to_run++)->set_value();
}
TEST_F(Console, ScriptLinesFromAPipeRunAsTheyArrive) {
    // The pipe has to exist before the writer opens it, or the stream would create an ordinary
    // file of that name. mkfifo fails if the name is already taken, and the test then stops here.
    ASSERT_EQ(mkfifo("pipe.orven", 0600), 0);
    registerCommand("exec", execCommand);
    registerCommand("ran", lineRan);
    std::promise<void> ran[2];
    lines_to_run = ran;
    // The writer needs a thread of its own: opening a pipe for writing waits until someone opens
    // it for reading, which happens in the exec below on the main thread.
    std::thread writer([&ran] {
        std::ofstream pipe("pipe.orven");
        for (std::promise<void>& line : ran) {
            // Without the flush the line would stay in the stream's buffer, and the writer would
            // wait for a line that it had not sent.
            pipe << "ran\n" << std::flush;
            // The wait has a limit so that a reader holding out for more input cannot block the
            // test for good. On a timeout the return destroys the stream, the pipe closes, and the
            // reader comes to the end of its input.
            if (line.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                ADD_FAILURE() << "a line written to the pipe had not run 30 seconds later";
                return;
            }
        }
    });
    const std::string directory = resource_directory;
    resource_directory.clear();
    consoleExecute("exec pipe.orven");
    // The thread uses the promises by reference, so it has to end before they go out of scope.
    writer.join();
    resource_directory = directory;
    std::remove("pipe.orven");
    EXPECT_EQ(command_history, (std::vector<std::string>{"exec pipe.orven", "ran", "ran"}));
}

TEST_F(Console, OneScriptRunsWholeHoweverLong) {
    {
        std::ofstream script("long.orven");
        // The bound is inclusive, which makes one line more than a chain may read. With the typed
        // line, the history then holds two more than the limit, and the last line carries the
        // limit itself as its number.
        for (long i = 0; i <= max_chain_script_lines; ++i)
            script << "line " << i << '\n';
    }
    const std::string directory = resource_directory;
    resource_directory.clear();
    registerCommand("exec", execCommand);
    consoleExecute("exec long.orven");
    resource_directory = directory;
    std::remove("long.orven");
    EXPECT_EQ(command_history.size(), 2 + static_cast<size_t>(max_chain_script_lines));
    EXPECT_EQ(printed().back(), "line " + std::to_string(max_chain_script_lines));
}

struct SetCase {
    const char* value;
    const char* confirmed;
};

TEST_F(Console, SetBool) {
    bool flag = false;
    registerBool("flag", &flag);
    // The exact words "true" and "false" are understood; other text is read as a number that
    // counts as true unless it is 0. "TRUE" and "yes" have no digits and give 0, "0x5" stops at
    // the x after a 0, and "1abc" gives 1.
    const SetCase cases[] = {{"true", "1"}, {"false", "0"}, {"7", "1"},   {"-1", "1"},
                             {"TRUE", "0"}, {"yes", "0"},   {"0x5", "0"}, {"1abc", "1"}};
    for (const SetCase& c : cases) {
        console_buffer.clear();
        // The handler is called directly, so the list has the form a handler receives: the
        // variable's name and the value, without "set".
        ArgList args{"flag", c.value};
        setCommand(&args);
        EXPECT_EQ(printed(), std::vector<std::string>{std::string("flag has been set to ") + c.confirmed})
            << c.value;
        EXPECT_EQ(flag, std::string(c.confirmed) == "1") << c.value;
    }
}

TEST_F(Console, SetShortKeepsLow16BitsAndConfirmsTheNumberRead) {
    int16_t value = 0;
    registerShort("s", &value);
    struct Case {
        const char* text;
        int16_t stored;
        const char* confirmed;
    };
    // 70000 is 65536 more than 4464, so 4464 is stored while the confirmation still says 70000.
    // 32768 has just the top one of the 16 bits set, which reads back as -32768.
    const Case cases[] = {{"12abc", 12, "12"},        {"-40", -40, "-40"}, {"70000", 4464, "70000"},
                          {"32768", -32768, "32768"}, {"abc", 0, "0"},     {"  +9", 9, "9"}};
    for (const Case& c : cases) {
        console_buffer.clear();
        ArgList args{"s", c.text};
        setCommand(&args);
        EXPECT_EQ(value, c.stored) << c.text;
        EXPECT_EQ(printed().at(0), std::string("s has been set to ") + c.confirmed);
    }
}

TEST_F(Console, SetIntFloatAndString) {
    // The variables are registered by address, so each "set" writes straight into these locals and
    // can be checked as soon as the line has run.
    int32_t number = 0;
    float speed = 0;
    String name;
    registerInt("n", &number);
    registerFloat("speed", &speed);
    registerString("name", &name);
    registerCommand("set", setCommand);

    consoleExecute("set n -12abc");
    EXPECT_EQ(number, -12);
    consoleExecute("set speed 2.75");
    EXPECT_EQ(speed, 2.75f);
    consoleExecute("set speed 0.1"); // not exact in binary: confirmed as the float reads back
    EXPECT_EQ(speed, 0.1f);
    // Text that is not a number sets the variable to zero; the old value is not kept.
    consoleExecute("set speed nope");
    EXPECT_EQ(speed, 0.0f);
    // Only the first word after the name is the value, so a text with blanks needs quotes. Words
    // after it are ignored without a message.
    consoleExecute("set name \"two words\" ignored");
    EXPECT_EQ(name, "two words");
    consoleExecute("set name two words");
    EXPECT_EQ(name, "two");
    EXPECT_EQ(printed(), (std::vector<std::string>{
                             "n has been set to -12",
                             "speed has been set to 2.75",
                             "speed has been set to 0.1",
                             "speed has been set to 0",
                             "name has been set to two words",
                             "name has been set to two",
                         }));
}

// Whatever the word, an int, a short and a bool read it as std::atoi does.
TEST_F(Console, SetReadsNumbersAsAtoi) {
    int32_t number = 0;
    int16_t small = 0;
    bool flag = false;
    registerInt("n", &number);
    registerShort("s", &small);
    registerBool("b", &flag);
    registerCommand("set", setCommand);
    const char* words[] = {
        "12",
        "-12abc",
        "+7",
        "-0",
        "000123",
        "2147483648",
        "-2147483649",
        "4294967297",
        "99999999999",
        "123456789012345678",
        "1234567890123456789",
        "99999999999999999999",
        "-99999999999999999999",
        "\"\t-3\"",
        "\" 42\"",
        "+-1",
        "-",
        "+",
        "abc",
        "7e3",
        "0x1F",
        // Words that are their number's own text, and near misses.
        "0",
        "-5",
        "010",
        "123456789",
        "-123456789",
        "1234567890",
        "2147483647",
        "-2147483648",
        "70000",
        "12\t",
    };
    for (const char* word : words) {
        console_buffer.clear();
        // The word goes into the line as it stands, quotes included, so quoted entries can bring a
        // tab or a blank at their start through the splitter to the conversion.
        const std::string line = std::string(" ") + word;
        consoleExecute("set n" + line);
        consoleExecute("set s" + line);
        consoleExecute("set b" + line);
        // Splits the word as the console does, so atoi is given the text without its quotes. The
        // ASSERT guards the [0] below and catches a table entry that would be more than one word.
        const ArgList value = tokens(word);
        ASSERT_EQ(value.size(), 1u) << word;
        // The expected number is computed and not listed, because the C standard sets no result
        // for atoi when the number does not fit an int.
        const int read = std::atoi(value[0].c_str());
        EXPECT_EQ(number, read) << word;
        // The first cast keeps the low 16 bits and the second reads them as signed: 2147483647
        // leaves 0xFFFF and so -1, and 70000 leaves 4464.
        EXPECT_EQ(small, static_cast<int16_t>(static_cast<uint16_t>(read))) << word;
        EXPECT_EQ(flag, read != 0) << word;
        // The short confirms the whole number read, not the 16 bits stored, so its line shows the
        // same number as the int's. The bool confirms 1 or 0.
        EXPECT_EQ(printed(),
                  (std::vector<std::string>{"n has been set to " + std::to_string(read),
                                            "s has been set to " + std::to_string(read),
                                            std::string("b has been set to ") + (read != 0 ? "1" : "0")}))
            << word;
    }
}

TEST_F(Console, SetUsageAndMissingVariable) {
    int32_t number = 3;
    registerInt("n", &number);
    registerCommand("set", setCommand);
    consoleExecute("set n");      // one word, even a variable's name
    consoleExecute("set n \"\""); // an empty quoted value is no word
    consoleExecute("set ghost 1");
    const std::vector<std::string> usage{"set: Sets a variable to the given value",
                                         "Usage: \"set <varname> <value>\""};
    std::vector<std::string> expected = usage;
    // The usage text is expected twice, once for the missing value and once for the empty quoted
    // one.
    expected.insert(expected.end(), usage.begin(), usage.end());
    expected.push_back("ghost does not exist");
    EXPECT_EQ(printed(), expected);
    EXPECT_EQ(number, 3);
}

TEST_F(Console, VariableRegistryKeepsFirstAndDumpsInByteOrder) {
    bool on = true;
    int16_t small = -5;
    int32_t big = 123456;
    float half = 0.5f;
    float wide = 1234.5f;
    String text = "C:/games/";
    EXPECT_TRUE(registerInt("zeta", &big));
    // A name belongs to the first variable that takes it, whatever its type. The dump below
    // accordingly shows zeta once, as an int.
    EXPECT_FALSE(registerBool("zeta", &on)); // another type: still ignored
    registerBool("on", &on);
    registerShort("Small", &small);
    registerFloat("half", &half);
    registerFloat("wide", &wide);
    registerString("text", &text);
    unregisterVariable("nothing");

    // The command takes no words, and a null list is accepted.
    dumpvariablesCommand(nullptr);
    // Floats have three decimals and are padded to six characters, which is why "half" has two
    // blanks before its value and "wide" has one. A bool is shown as "true" here, though "set"
    // confirms it as 1. "Small" comes first, as uppercase bytes sort below lowercase ones.
    EXPECT_EQ(printed(), (std::vector<std::string>{
                             "Registered variables",
                             "====================",
                             "",
                             "Format: <type> - <name>: <value>",
                             "short - Small: -5",
                             "float - half:  0.500",
                             "bool - on: true",
                             "String - text: C:/games/",
                             "float - wide: 1234.500",
                             "int - zeta: 123456",
                             "",
                         }));

    console_buffer.clear();
    // One removal is enough for zeta, since its second registration was never stored.
    for (const char* name : {"zeta", "on", "Small", "half", "wide", "text"})
        unregisterVariable(name);
    dumpvariablesCommand(nullptr);
    EXPECT_EQ(printed(), (std::vector<std::string>{"No variables have been registered", ""}));
}

TEST(FormatFloat, PrintfRules) {
    struct Case {
        float value;
        int decimals;
        const char* text;
    };
    // The text is padded with blanks to at least six characters and never cut: 0.00 gets two
    // blanks, 2.2 gets three, and 1234.500, with eight characters, gets none.
    const Case cases[] = {
        {0.5f, 3, " 0.500"},          {60.0f, 2, " 60.00"}, {1234.5f, 3, "1234.500"}, {-1.0f, 3, "-1.000"},
        {0.0f, 2, "  0.00"},          {2.25f, 1, "   2.2"}, // exact halves round to even, as printf does
        {1e10f, 2, "10000000000.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFloat(c.value, c.decimals), c.text) << c.value;
}

// Completion against commands and variables registered as a game with the
// built-in commands would have them.
class Completing : public Console {
protected:
    void SetUp() override {
        // The base has to run first, because it empties the registries that the lines below fill.
        Console::SetUp();
        // Completion goes by the names alone, so one handler serves for all of them.
        for (const char* name : {"clrbuff", "cls", "exec", "exit", "playfile", "playsong", "playsound",
                                 "screenshot", "set", "stopsong"})
            registerCommand(name, otherHandler);
        // The registry keeps addresses, so the variables are members of the fixture and live as
        // long as the test body. Several names may share one number because no test here looks at
        // its value.
        registerString("resdirectory", &directory);
        registerInt("rec_int", &number);
        registerInt("rec_short", &number);
        registerInt("speed", &number);
        registerInt("settle", &number);
        registerInt("cls", &number); // a variable that shares a command's name
    }
    String directory;
    int32_t number = 0;
};

TEST_F(Completing, TheWordBeforeTheCursor) {
    struct Case {
        const char* what;
        const char* text;
        uint32_t cursor;
        const char* expected_text;
        uint32_t expected_cursor;
        const char* candidates; // the printed line, "" for none
    };
    // A single match is completed in full with a blank after it and gives no candidates: "resd"
    // becomes the 12 letters of "resdirectory" and a blank, so the cursor is at 13. Several
    // matches extend the word to their common start, without a blank. If a blank already follows,
    // as in "scr foo", the cursor moves past that one and no second is added.
    const Case cases[] = {
        {"no match", "xyz", 3, "xyz", 3, ""},
        {"one command", "scr", 3, "screenshot ", 11, ""},
        {"one variable as the first word", "resd", 4, "resdirectory ", 13, ""},
        {"several: their common start", "pl", 2, "play", 4, "playfile playsong playsound"},
        {"several, a longer start", "plays", 5, "playso", 6, "playsong playsound"},
        {"commands and variables together, in byte order", "s", 1, "s", 1,
         "screenshot set settle speed stopsong"},
        {"a name both command and variable is offered once", "cl", 2, "cl", 2, "clrbuff cls"},
        {"an already complete word gets its blank", "exec", 4, "exec ", 5, ""},
        {"a complete word that starts a longer name", "set", 3, "set", 3, "set settle"},
        {"after set, a variable", "set sp", 6, "set speed ", 10, ""},
        {"after set, variables only", "set s", 5, "set s", 5, "settle speed"},
        {"after set, several", "set rec", 7, "set rec_", 8, "rec_int rec_short"},
        {"after set, a start shared by none longer", "set re", 6, "set re", 6,
         "rec_int rec_short resdirectory"},
        {"after set with nothing typed, all variables", "set ", 4, "set ", 4,
         "cls rec_int rec_short resdirectory settle speed"},
        {"after set, a complete name", "set speed", 9, "set speed ", 10, ""},
        {"the empty line offers everything", "", 0, "", 0,
         "clrbuff cls exec exit playfile playsong playsound rec_int rec_short resdirectory screenshot set "
         "settle speed stopsong"},
        {"the word after another command", "exec sc", 7, "exec sc", 7, ""},
        {"the value after set", "set speed s", 11, "set speed s", 11, ""},
        {"the cursor inside a word", "scr", 1, "scr", 1, ""},
        {"a blank after the word already: the cursor passes it", "scr foo", 3, "screenshot foo", 11, ""},
        {"the rest of the line stays", "set sp 5", 6, "set speed 5", 10, ""},
        {"leading blanks", "  scr", 5, "  screenshot ", 13, ""},
        {"leading blanks before set", "  set  sp", 9, "  set  speed ", 13, ""},
        {"names are case-sensitive", "SCR", 3, "SCR", 3, ""},
        {"a quote is part of the word", "\"scr", 4, "\"scr", 4, ""},
    };
    for (const Case& c : cases) {
        const Completion completion = completeLine(c.text, c.cursor);
        EXPECT_EQ(completion.text, c.expected_text) << c.what;
        EXPECT_EQ(completion.cursor, c.expected_cursor) << c.what;
        EXPECT_EQ(candidatesLine(completion.candidates), c.candidates) << c.what;
    }
}

TEST_F(Completing, FollowsWhatIsRegisteredNow) {
    registerCommand("rec_print", otherHandler);
    EXPECT_EQ(completeLine("rec_p", 5).text, "rec_print ");
    // The new command appears among the variables in byte order, so both registries are read at
    // the time of the call.
    EXPECT_EQ(completeLine("rec_", 4).candidates,
              (std::vector<std::string>{"rec_int", "rec_print", "rec_short"}));
    unregisterCommand("rec_print");
    unregisterVariable("rec_short");
    EXPECT_EQ(completeLine("rec_p", 5).text, "rec_p");
    // With the other two names removed, "rec_int" is the only one left that starts this way, and
    // the same text that offered three candidates is now completed in full.
    EXPECT_EQ(completeLine("rec_", 4).text, "rec_int ");
}

TEST(Completion, CandidatesLine) {
    EXPECT_EQ(candidatesLine({}), "");
    EXPECT_EQ(candidatesLine({"cls"}), "cls");
    EXPECT_EQ(candidatesLine({"clrbuff", "cls", "exec"}), "clrbuff cls exec");
}

TEST(Completion, CandidateLinesFitTheWidth) {
    using Lines = std::vector<std::string>;
    const Lines greek = {"alpha", "beta", "delta", "epsilon", "gamma", "zeta"}; // 35 characters in one line
    // The longest Greek name has 7 letters, so columns are 9 wide, the last in a row without its
    // gap. Two columns need 9 + 7 = 16 cells and three need 9 + 9 + 7 = 25, so width 20 gives two
    // and width 25 just gives three. At width 15 the two names miss the single line by one cell,
    // and columns of 10 would need 18, so each has its own line.
    const struct {
        const char* what;
        Lines candidates;
        std::size_t width;
        Lines lines;
    } cases[] = {
        {"none", {}, 71, {}},
        {"one line where they fit", {"clrbuff", "cls", "exec"}, 71, {"clrbuff cls exec"}},
        {"to the last cell", {"abcdefg", "hijklmno"}, 16, {"abcdefg hijklmno"}},
        {"one cell short: one a line", {"abcdefg", "hijklmno"}, 15, {"abcdefg", "hijklmno"}},
        // Columns as wide as the longest name and a gap of two, read across.
        {"two columns", greek, 20, {"alpha    beta", "delta    epsilon", "gamma    zeta"}},
        {"three columns", greek, 25, {"alpha    beta     delta", "epsilon  gamma    zeta"}},
        {"a name wider than the width has a line of its own",
         {"averyveryverylongname", "b"},
         10,
         {"averyveryverylongname", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(candidateLines(c.candidates, c.width), c.lines) << c.what;
}

TEST(Completion, PastAHundredCandidatesTheirCountComesFirst) {
    // 100 is the last count without the extra line and 101 the first with it.
    for (const std::size_t count : {100u, 101u, 500u}) {
        std::vector<std::string> names;
        // Starting from 1000 keeps the number at four digits up to 1499, so all names are eight
        // characters long and the column width is the same for each count.
        for (std::size_t i = 0; i < count; ++i)
            names.push_back("name" + std::to_string(1000 + i));
        const std::vector<std::string> lines = candidateLines(names, 71);
        ASSERT_FALSE(lines.empty());
        // Comparing the match with this flag checks both directions: the count line is there past
        // 100 candidates and absent up to 100.
        const bool counted = count > 100;
        EXPECT_EQ(lines[0] == std::to_string(count) + " candidates; type more letters to narrow them",
                  counted)
            << count;
        // Eight-character names in ten-character columns: seven a line.
        ASSERT_EQ(lines.size(), (counted ? 1 : 0) + (count + 6) / 7) << count;
        EXPECT_EQ(lines[counted ? 1 : 0],
                  "name1000  name1001  name1002  name1003  name1004  name1005  name1006");
        // Dividing and multiplying by 7 again gives the index of the first name in the last row:
        // for 100 names 99 / 7 is 14, and 14 * 7 is 98, so that row starts with name1098.
        EXPECT_EQ(lines.back().substr(0, 8), names[(count - 1) / 7 * 7]) << count;
    }
}

} // namespace
