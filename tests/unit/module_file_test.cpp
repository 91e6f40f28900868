// The module file check on a real module's bytes: the file as built passes, and
// each way of cutting or damaging it is refused with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <elf.h>

#include "platform/posix/module_file.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Binary mode keeps each byte as it is. A file that cannot be opened gives an empty result and no
// error; for the sample, the size check in the first test shows that.
Bytes readFile(const char* name) {
    std::ifstream file(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The path is a macro that the build must define. The file is read anew on each call, so a caller
// may damage its copy without touching another's.
Bytes sampleModule() {
    return readFile(MODULE_FILE_SAMPLE);
}

// A view into the buffer, so writing through it changes the file image. A resize or clear may
// leave it dangling: take it again after one, and only when the buffer holds a whole ELF header.
Elf64_Ehdr& header(Bytes& bytes) {
    return *reinterpret_cast<Elf64_Ehdr*>(bytes.data());
}

// The table's place is read from the header on each call, so a changed e_phoff moves what this
// returns. The index is not checked; the loops here bound it by e_phnum.
Elf64_Phdr& segment(Bytes& bytes, size_t index) {
    return reinterpret_cast<Elf64_Phdr*>(bytes.data() + header(bytes).e_phoff)[index];
}

// The first program header of a type; the sample has each type the cases use.
Elf64_Phdr& firstOfType(Bytes& bytes, uint32_t type) {
    for (size_t i = 0; i < header(bytes).e_phnum; ++i)
        if (segment(bytes, i).p_type == type)
            return segment(bytes, i);
    // Throwing makes an unsuitable sample fail the test by name, instead of leaving a case that
    // damages nothing.
    throw std::runtime_error("sample has no segment of type " + std::to_string(type));
}

// The section is found by its file offset, not its address, and walked up to DT_NULL. A case that
// overwrites a tag hides that entry from later calls, so look up what else is needed first.
Elf64_Dyn* firstEntry(Bytes& bytes, int64_t tag) {
    auto* entry = reinterpret_cast<Elf64_Dyn*>(bytes.data() + firstOfType(bytes, PT_DYNAMIC).p_offset);
    for (; entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == tag)
            return entry;
    throw std::runtime_error("sample has no dynamic entry " + std::to_string(tag));
}

// The loadable segment of that rank (0 is the first).
Elf64_Phdr& loadNumber(Bytes& bytes, size_t rank) {
    // The rank is counted down on loadable segments alone, because && skips the decrement for the
    // others. With rank 1, the first one lowers it to 0 and the second is returned.
    for (size_t i = 0; i < header(bytes).e_phnum; ++i)
        if (segment(bytes, i).p_type == PT_LOAD && rank-- == 0)
            return segment(bytes, i);
    throw std::runtime_error("sample has too few loadable segments");
}

// The file offset of an address, through the loadable segment that maps it.
uint64_t fileOffsetOf(Bytes& bytes, uint64_t address) {
    // Dynamic entries hold addresses, while the tests edit file bytes. A segment at file offset
    // 0x2000 and address 0x3000 turns address 0x3010 into offset 0x2010.
    for (size_t i = 0; i < header(bytes).e_phnum; ++i) {
        const Elf64_Phdr& s = segment(bytes, i);
        // The bound is p_filesz and not p_memsz: what a segment maps beyond its file content is
        // zero fill and has no offset to return.
        if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz)
            return s.p_offset + (address - s.p_vaddr);
    }
    throw std::runtime_error("address not in the file");
}

// Relocation `index` of the table a dynamic tag names.
Elf64_Rela& relocation(Bytes& bytes, int64_t table, size_t index) {
    // The tag is DT_RELA or DT_JMPREL here; both name tables of Elf64_Rela entries, so one cast
    // serves both. The index is not checked against the table's size.
    const uint64_t at = fileOffsetOf(bytes, firstEntry(bytes, table)->d_un.d_ptr);
    return reinterpret_cast<Elf64_Rela*>(bytes.data() + at)[index];
}

// Word `index` of the GNU hash table's header: bucket count, symbol offset,
// bloom filter size, bloom shift.
uint32_t& hashWord(Bytes& bytes, size_t index) {
    // The index may go past the four header words. Bloom words are 64 bits wide, two of these, so
    // word 4 + 2 * hashWord(bytes, 2) is the first bucket.
    const uint64_t at = fileOffsetOf(bytes, firstEntry(bytes, DT_GNU_HASH)->d_un.d_ptr);
    return reinterpret_cast<uint32_t*>(bytes.data() + at)[index];
}

// Takes the bloom filter out of the GNU hash table, moving the buckets and
// chains up to the header: a table whose every other part stays sound.
void dropBloomFilter(Bytes& bytes) {
    // All counts are read before anything moves, since the move overwrites the old bloom filter
    // and the last line clears its size.
    uint32_t* table = &hashWord(bytes, 0);
    const uint32_t buckets = table[0], first_symbol = table[1], bloom_words = table[2] * 2;
    const uint32_t* bucket = table + 4 + bloom_words;
    // Each bucket holds the number of its chain's first symbol, or 0 when empty. The highest one
    // starts the last chain, so following that chain finds the end of the table, whose size is
    // stored nowhere.
    const uint32_t last_start = *std::max_element(bucket, bucket + buckets);
    uint32_t chain_end = last_start;
    // The chain word of symbol s is at s - first_symbol after the buckets, and its low bit marks
    // the end of a chain. When all buckets are empty there is no chain to follow.
    while (last_start != 0 && (bucket[buckets + chain_end - first_symbol] & 1) == 0)
        ++chain_end;
    // With a first hashed symbol of 5 and a last chain that ends at symbol 12, there are 12 + 1 -
    // 5 = 8 chain words.
    const uint32_t chains = last_start != 0 ? chain_end + 1 - first_symbol : 0;
    // The regions overlap when the filter is shorter than what follows it, hence memmove. Buckets
    // now start right after the header, where a reader that steps over zero bloom words finds
    // them.
    std::memmove(table + 4, bucket, (buckets + chains) * sizeof *table);
    table[2] = 0;
}

// The index is the symbol number that relocations and hash buckets use. It is not checked, as the
// table carries no count of its own.
Elf64_Sym& symbol(Bytes& bytes, size_t index) {
    const uint64_t at = fileOffsetOf(bytes, firstEntry(bytes, DT_SYMTAB)->d_un.d_ptr);
    return reinterpret_cast<Elf64_Sym*>(bytes.data() + at)[index];
}

// Where the loadable segments' file content ends: the file may not end before.
uint64_t loadedEnd(Bytes& bytes) {
    // The highest end is taken rather than the last segment's, so the result does not depend on
    // the order of the program headers. With no loadable segment it is 0.
    uint64_t end = 0;
    for (size_t i = 0; i < header(bytes).e_phnum; ++i)
        if (segment(bytes, i).p_type == PT_LOAD)
            end = std::max(end, segment(bytes, i).p_offset + segment(bytes, i).p_filesz);
    return end;
}

// The reason is filled beforehand, so a caller can tell a reason left alone from one that was
// written. The verdict goes out through the pointer, for callers that want both.
std::string check(const Bytes& bytes, bool* passed = nullptr) {
    std::string reason = "untouched";
    bool ok = platform::checkModuleImage(bytes.data(), bytes.size(), reason);
    if (passed != nullptr)
        *passed = ok;
    return reason;
}

TEST(ModuleFile, TheModuleAsBuiltPassesAndLeavesTheReasonAlone) {
    Bytes bytes = sampleModule();
    // The size matters to the damage cases too: one cuts the file at 20,000 bytes, and on a
    // smaller sample that would lengthen it instead.
    ASSERT_GT(bytes.size(), 20000u);
    bool passed = false;
    EXPECT_EQ(check(bytes, &passed), "untouched");
    EXPECT_TRUE(passed);
    // Section headers are not the loader's business: a file cut after the
    // segments still maps.
    bytes.resize(loadedEnd(bytes));
    EXPECT_EQ(check(bytes, &passed), "untouched");
    EXPECT_TRUE(passed);
}

// A null pointer with size 0 is valid input that must be answered with a reason, so the size has
// to be looked at before the bytes.
TEST(ModuleFile, NoBytesAtAll) {
    std::string reason;
    EXPECT_FALSE(platform::checkModuleImage(nullptr, 0, reason));
    EXPECT_EQ(reason, "file too short for an ELF header");
}

// Both samples are needed: the plain one shows that the answer is not simply true for a sound
// module. False can also mean that the file failed the check, as the cut at the end shows.
TEST(ModuleFile, AModuleThatFindsItsLibrariesThroughOriginIsTold) {
    const Bytes plain = sampleModule();
    Bytes origin = readFile(MODULE_FILE_ORIGIN_SAMPLE);
    EXPECT_FALSE(platform::moduleImageSearchesOrigin(plain.data(), plain.size()));
    EXPECT_TRUE(platform::moduleImageSearchesOrigin(origin.data(), origin.size()));
    // A file that fails the check is not read further.
    origin.resize(loadedEnd(origin) - 1);
    EXPECT_FALSE(platform::moduleImageSearchesOrigin(origin.data(), origin.size()));
}

struct Damage {
    const char* name;
    // Edits the image in place and may also resize it.
    std::function<void(Bytes&)> apply;
    // A part of the expected message, not the whole: it is searched for, so the message may carry
    // more, such as which segment is meant.
    const char* reason;
};

// Several cases rest on the sample's layout: loadable segment 2 must not be code, and segment 3
// must be one that relocations write to. Others keep all but one rule intact, so that the intended
// check answers: the long relocation table is rounded down to a multiple of the 24-byte entry, and
// the constructor table's size, 2^64 - 8, stays a multiple of 8.
TEST(ModuleFile, EachDamageIsRefusedWithItsReason) {
    // This is 2^64 - 16: adding 16 or more wraps around to a small number, which would pass a
    // bounds check made on the plain sum.
    const uint64_t huge = UINT64_MAX - 15;
    const Damage cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "file too short for an ELF header"},
        {"cut inside the ELF header", [](Bytes& b) { b.resize(63); }, "file too short for an ELF header"},
        {"cut after the ELF header", [](Bytes& b) { b.resize(64); }, "file ends inside the program headers"},
        {"cut inside the program headers",
         [](Bytes& b) { b.resize(header(b).e_phoff + sizeof(Elf64_Phdr) * header(b).e_phnum - 1); },
         "file ends inside the program headers"},
        {"cut at 20,000 bytes", [](Bytes& b) { b.resize(20000); }, "file ends inside segment"},
        {"cut one byte before the last segment ends", [](Bytes& b) { b.resize(loadedEnd(b) - 1); },
         "file ends inside segment"},
        {"not ELF", [](Bytes& b) { b[1] = 'X'; }, "not an ELF file"},
        {"32-bit class", [](Bytes& b) { b[EI_CLASS] = ELFCLASS32; }, "not a 64-bit ELF file"},
        {"big-endian", [](Bytes& b) { b[EI_DATA] = ELFDATA2MSB; }, "not a little-endian ELF file"},
        {"unknown identification version", [](Bytes& b) { b[EI_VERSION] = 2; }, "unknown ELF version"},
        {"unknown file version", [](Bytes& b) { header(b).e_version = 0; }, "unknown ELF version"},
        {"another machine", [](Bytes& b) { header(b).e_machine = EM_AARCH64; }, "not an x86-64 object"},
        {"an executable", [](Bytes& b) { header(b).e_type = ET_EXEC; }, "not a shared object"},
        {"an object file", [](Bytes& b) { header(b).e_type = ET_REL; }, "not a shared object"},
        {"program header size", [](Bytes& b) { header(b).e_phentsize = 32; },
         "unexpected program header size"},
        {"program headers past the end", [](Bytes& b) { header(b).e_phoff = b.size(); },
         "file ends inside the program headers"},
        {"program header offset wraps around", [=](Bytes& b) { header(b).e_phoff = huge; },
         "file ends inside the program headers"},
        {"too many program headers", [](Bytes& b) { header(b).e_phnum = 0xffff; },
         "file ends inside the program headers"},
        {"no loadable segment",
         [](Bytes& b) {
             // All loadable segments must go, for one left over would lead to a different reason.
             for (size_t i = 0; i < header(b).e_phnum; ++i)
                 if (segment(b, i).p_type == PT_LOAD)
                     segment(b, i).p_type = PT_NULL;
         },
         "no loadable segment"},
        {"segment past the end", [](Bytes& b) { firstOfType(b, PT_LOAD).p_offset = b.size(); },
         "file ends inside segment"},
        {"segment longer than the file", [](Bytes& b) { firstOfType(b, PT_LOAD).p_filesz = b.size() + 1; },
         "file ends inside segment"},
        {"segment offset wraps around", [=](Bytes& b) { firstOfType(b, PT_LOAD).p_offset = huge; },
         "file ends inside segment"},
        {"segment size wraps around",
         [=](Bytes& b) {
             // Offset 16 and size 2^64 - 16 add up to exactly 0 in 64 bits, so an end computed by
             // plain addition would seem to lie inside the file. Each value is chosen for the
             // other.
             firstOfType(b, PT_LOAD).p_offset = 16;
             firstOfType(b, PT_LOAD).p_filesz = huge;
         },
         "file ends inside segment"},
        {"segment holds more than it maps",
         [](Bytes& b) { firstOfType(b, PT_LOAD).p_memsz = firstOfType(b, PT_LOAD).p_filesz - 1; },
         "holds more than it maps"},
        {"segment ends past the address space", [=](Bytes& b) { firstOfType(b, PT_LOAD).p_vaddr = huge; },
         "ends past the address space"},
        {"no dynamic section", [](Bytes& b) { firstOfType(b, PT_DYNAMIC).p_type = PT_NULL; },
         "no dynamic section"},
        {"dynamic section outside the loaded segments",
         [](Bytes& b) { firstOfType(b, PT_DYNAMIC).p_vaddr = UINT64_MAX / 2; },
         "lies outside the loaded segments"},
        {"dynamic address wraps around", [=](Bytes& b) { firstOfType(b, PT_DYNAMIC).p_vaddr = huge; },
         "lies outside the loaded segments"},
        {"note outside the loaded segments",
         [](Bytes& b) { firstOfType(b, PT_NOTE).p_vaddr = UINT64_MAX / 2; },
         "lies outside the loaded segments"},
        {"dynamic section without its end",
         [](Bytes& b) {
             // The table is overwritten through its file offset and size, not through
             // firstEntry(), which stops at the very DT_NULL that has to go.
             Elf64_Phdr& dynamic = firstOfType(b, PT_DYNAMIC);
             auto* entry = reinterpret_cast<Elf64_Dyn*>(b.data() + dynamic.p_offset);
             // Entry by entry over the whole section, because the space after the first DT_NULL is
             // often filled with more of them. The bound keeps the last write within the section's
             // file content.
             for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.p_filesz; at += sizeof(Elf64_Dyn))
                 (entry++)->d_tag = DT_DEBUG;
         },
         "the dynamic section has no end"},
        {"loadable segments out of order",
         [](Bytes& b) { firstOfType(b, PT_LOAD).p_vaddr = loadNumber(b, 1).p_vaddr + 0x1000; },
         "overlaps or precedes the one before"},
        {"segment misaligned", [](Bytes& b) { loadNumber(b, 1).p_vaddr += 8; }, "is not aligned"},
        {"alignment not a power of two", [](Bytes& b) { loadNumber(b, 1).p_align = 0x1800; },
         "is not aligned"},
        {"read-only range outside the image",
         [](Bytes& b) { firstOfType(b, PT_GNU_RELRO).p_vaddr = UINT64_MAX / 2; },
         "lies outside the loaded segments"},
        {"unwind table outside the image",
         [](Bytes& b) { firstOfType(b, PT_GNU_EH_FRAME).p_vaddr = UINT64_MAX / 2; },
         "lies outside the loaded segments"},
        {"no symbol table", [](Bytes& b) { firstEntry(b, DT_SYMTAB)->d_tag = DT_DEBUG; },
         "no symbol or string table"},
        {"string table longer than the file",
         [](Bytes& b) { firstEntry(b, DT_STRSZ)->d_un.d_val = b.size(); },
         "the string table lies outside the file"},
        {"needed library's name outside the string table",
         [](Bytes& b) { firstEntry(b, DT_NEEDED)->d_un.d_val = firstEntry(b, DT_STRSZ)->d_un.d_val; },
         "a name lies outside the string table"},
        {"symbol size", [](Bytes& b) { firstEntry(b, DT_SYMENT)->d_un.d_val = 16; },
         "unexpected symbol size"},
        {"relocation size", [](Bytes& b) { firstEntry(b, DT_RELAENT)->d_un.d_val = 16; },
         "unexpected relocation size"},
        {"REL relocations", [](Bytes& b) { firstEntry(b, DT_RELAENT)->d_tag = DT_RELSZ; }, "REL relocations"},
        {"PLT relocations not RELA", [](Bytes& b) { firstEntry(b, DT_PLTREL)->d_un.d_val = DT_REL; },
         "PLT relocations are not RELA"},
        {"relocation table longer than the file",
         [](Bytes& b) { firstEntry(b, DT_RELASZ)->d_un.d_val = b.size() / 24 * 24; },
         "a relocation table lies outside the file"},
        {"relocation writes outside the image",
         [](Bytes& b) { relocation(b, DT_RELA, 3).r_offset = UINT64_MAX - 4; },
         "writes outside the writable image"},
        {"relocation into a read-only segment", [](Bytes& b) { loadNumber(b, 3).p_flags = PF_R; },
         "writes outside the writable image"},
        {"initialiser outside the code",
         [](Bytes& b) { firstEntry(b, DT_INIT)->d_un.d_ptr = loadNumber(b, 2).p_vaddr; },
         "an initialiser or finaliser lies outside the code"},
        {"GNU hash bucket before the hashed symbols",
         [](Bytes& b) { hashWord(b, 4 + 2 * hashWord(b, 2)) = 1; }, "the GNU hash table is malformed"},
        {"symbol name outside the string table",
         [](Bytes& b) {
             // The table's size is the first offset outside it, the smallest wrong value. Hash
             // word 1 picks the first symbol that the hash table covers.
             symbol(b, hashWord(b, 1)).st_name = static_cast<uint32_t>(firstEntry(b, DT_STRSZ)->d_un.d_val);
         },
         "has its name outside the string table"},
        {"relocation names a symbol past the table",
         [](Bytes& b) { relocation(b, DT_JMPREL, 0).r_info = ELF64_R_INFO(0xfffffff, R_X86_64_JUMP_SLOT); },
         "names a symbol outside the table"},
        {"more relative relocations than relocations",
         [](Bytes& b) { firstEntry(b, DT_RELACOUNT)->d_un.d_val = firstEntry(b, DT_RELASZ)->d_un.d_val; },
         "more relative relocations than relocations"},
        {"a counted relative relocation that is not",
         [](Bytes& b) { relocation(b, DT_RELA, 0).r_info = ELF64_R_INFO(0, R_X86_64_64); },
         "is not relative"},
        {"constructor table outside the image",
         [](Bytes& b) { firstEntry(b, DT_INIT_ARRAYSZ)->d_un.d_val = UINT64_MAX - 7; },
         "a constructor or destructor table lies outside the image"},
        {"GNU hash bloom filter not a power of two", [](Bytes& b) { hashWord(b, 2) = 3; },
         "the GNU hash table is malformed"},
        // The system's loader masks the hash by the word count less one: with
        // none, every lookup reads outside the table.
        {"GNU hash bloom filter of no words", dropBloomFilter, "the GNU hash table is malformed"},
        {"GNU hash buckets past the end", [](Bytes& b) { hashWord(b, 0) = 0x7fffffff; },
         "the GNU hash table is malformed"},
        {"string table outside the image",
         [](Bytes& b) { firstEntry(b, DT_STRTAB)->d_un.d_ptr = UINT64_MAX / 2; }, "points outside the image"},
        {"symbol table outside the image", [=](Bytes& b) { firstEntry(b, DT_SYMTAB)->d_un.d_ptr = huge; },
         "points outside the image"},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        // A fresh copy for each case, so no damage carries over into the next.
        Bytes bytes = sampleModule();
        damage.apply(bytes);
        // Starts as true, so that the check itself has to turn it to false.
        bool passed = true;
        std::string reason = check(bytes, &passed);
        EXPECT_FALSE(passed);
        // The position is compared with npos because the expected text may stand anywhere in the
        // message; the full message is printed when it is missing.
        EXPECT_NE(reason.find(damage.reason), std::string::npos) << reason;
    }
}

TEST(ModuleFile, EveryCutShortOfTheSegmentsIsRefused) {
    const Bytes whole = sampleModule();
    // loadedEnd() takes a buffer it could write to, so it gets a copy while the original stays
    // const.
    Bytes copy = whole;
    const uint64_t end = loadedEnd(copy);
    // A step of 97 is odd and so shares no factor with the 8, 16, 24 or 64 byte units of the
    // format: the cuts (0, 97, 194, ...) fall at varying places inside the structures. The end
    // itself is left out, as a file cut exactly there passes.
    for (uint64_t size = 0; size < end; size += 97) {
        SCOPED_TRACE(size);
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        bool passed = true;
        // The reason is not compared, since it changes with the place of the cut: first the ELF
        // header, then the program headers, then a segment.
        check(cut, &passed);
        EXPECT_FALSE(passed);
    }
}

} // namespace
