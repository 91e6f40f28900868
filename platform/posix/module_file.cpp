#include "platform/posix/module_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include <elf.h>

namespace {

// Whether [offset, offset + length) lies inside [0, size), without overflow.
bool within(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

// Whether [inner, inner + inner_size) lies inside [outer, outer + outer_size).
bool inside(uint64_t inner, uint64_t inner_size, uint64_t outer, uint64_t outer_size) {
    return inner >= outer && within(inner - outer, inner_size, outer_size);
}

// count * each, or false when it does not fit in 64 bits.
bool product(uint64_t count, uint64_t each, uint64_t& total) {
    return !__builtin_mul_overflow(count, each, &total);
}

bool powerOfTwoOrNone(uint64_t align) {
    return (align & (align - 1)) == 0;
}

bool fail(std::string& reason, const std::string& text) {
    reason = text;
    return false;
}

std::string segmentName(size_t index) {
    return "segment " + std::to_string(index);
}

// A loadable segment: what the loader maps from the file, and where.
struct Loaded {
    uint64_t address;
    uint64_t offset;
    uint64_t file_size;
    uint64_t memory_size;
    uint32_t flags; // PF_R, PF_W, PF_X
};

// The file as the loader sees it once its loadable segments are mapped.
class Image {
public:
    Image(const unsigned char* data, size_t size) : data(data), size(size) {}

    const unsigned char* data;
    size_t size;
    std::vector<Loaded> loads;

    template <typename T>
    T read(uint64_t offset) const {
        T value;
        std::memcpy(&value, data + offset, sizeof value);
        return value;
    }

    // Where in the file [address, address + length) lies, when one loadable
    // segment maps all of it from the file.
    bool fileOffset(uint64_t address, uint64_t length, uint64_t& offset) const {
        for (const Loaded& load : loads)
            if (inside(address, length, load.address, load.file_size)) {
                offset = load.offset + (address - load.address);
                return true;
            }
        return false;
    }
    bool inFile(uint64_t address, uint64_t length) const {
        uint64_t offset = 0;
        return fileOffset(address, length, offset);
    }
    // Whether one loadable segment maps all of [address, address + length).
    // Whether one loadable segment maps all of [address, address + length),
    // with all of `flags`.
    bool mapped(uint64_t address, uint64_t length, uint32_t flags = 0) const {
        for (const Loaded& load : loads)
            if (inside(address, length, load.address, load.memory_size) && (load.flags & flags) == flags)
                return true;
        return false;
    }
};

// The segments the loader, or the unwinder later, reads through the mapping.
bool readInPlace(uint32_t type) {
    return type == PT_DYNAMIC || type == PT_TLS || type == PT_NOTE || type == PT_GNU_PROPERTY ||
           type == PT_GNU_EH_FRAME;
}

// The loader maps every loadable segment from the file, in address order, into
// one reserved range: each must lie inside the file, be aligned as it says, and
// follow the one before.
bool checkLoads(Image& image, const Elf64_Ehdr& header, std::vector<Elf64_Phdr>& segments,
                std::string& reason) {
    for (size_t i = 0; i < header.e_phnum; ++i) {
        const auto segment = image.read<Elf64_Phdr>(header.e_phoff + i * sizeof(Elf64_Phdr));
        segments.push_back(segment);
        if (segment.p_type == PT_NULL)
            continue;
        if (!within(segment.p_offset, segment.p_filesz, image.size))
            return fail(reason, "file ends inside " + segmentName(i));
        if (segment.p_type != PT_LOAD)
            continue;
        if (segment.p_filesz > segment.p_memsz)
            return fail(reason, segmentName(i) + " holds more than it maps");
        if (segment.p_memsz > UINT64_MAX - segment.p_vaddr)
            return fail(reason, segmentName(i) + " ends past the address space");
        if (!powerOfTwoOrNone(segment.p_align) ||
            (segment.p_align > 1 && (segment.p_vaddr - segment.p_offset) % segment.p_align != 0))
            return fail(reason, segmentName(i) + " is not aligned");
        if (!image.loads.empty() &&
            segment.p_vaddr < image.loads.back().address + image.loads.back().memory_size)
            return fail(reason, segmentName(i) + " overlaps or precedes the one before");
        image.loads.push_back(
            {segment.p_vaddr, segment.p_offset, segment.p_filesz, segment.p_memsz, segment.p_flags});
    }
    if (image.loads.empty())
        return fail(reason, "no loadable segment");
    return true;
}

// What the loader reads through the mapping lies in it: the dynamic section,
// the TLS image, the notes and the unwind table in what is mapped from the
// file, the program headers too when a segment names them, and the range made
// read-only after relocation in the mapping.
bool checkMappedSegments(const Image& image, const Elf64_Ehdr& header,
                         const std::vector<Elf64_Phdr>& segments, std::string& reason) {
    for (size_t i = 0; i < segments.size(); ++i) {
        const Elf64_Phdr& segment = segments[i];
        const uint64_t headers_size = uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
        bool inside_mapping = true;
        if (readInPlace(segment.p_type))
            inside_mapping = image.inFile(segment.p_vaddr, segment.p_filesz);
        else if (segment.p_type == PT_PHDR)
            inside_mapping = image.inFile(segment.p_vaddr, headers_size);
        else if (segment.p_type == PT_GNU_RELRO)
            inside_mapping = image.mapped(segment.p_vaddr, segment.p_memsz);
        if (!inside_mapping)
            return fail(reason, segmentName(i) + " lies outside the loaded segments");
        if (segment.p_type == PT_TLS &&
            (segment.p_filesz > segment.p_memsz || !powerOfTwoOrNone(segment.p_align)))
            return fail(reason, segmentName(i) + " is a malformed TLS segment");
    }
    return true;
}

// The dynamic tags whose value is an address the loader reads through.
bool isAddressTag(int64_t tag) {
    switch (tag) {
    case DT_HASH:
    case DT_GNU_HASH:
    case DT_STRTAB:
    case DT_SYMTAB:
    case DT_RELA:
    case DT_JMPREL:
    case DT_INIT:
    case DT_FINI:
    case DT_INIT_ARRAY:
    case DT_FINI_ARRAY:
    case DT_PREINIT_ARRAY:
    case DT_VERSYM:
    case DT_VERDEF:
    case DT_VERNEED:
        return true;
    default:
        return false;
    }
}

// The dynamic tags whose value is an offset into the string table.
bool isNameTag(int64_t tag) {
    return tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH;
}

// The first value of each tag, and the names, as the loader reads them.
struct Dynamic {
    std::map<int64_t, uint64_t> values;
    std::vector<uint64_t> names;

    bool has(int64_t tag) const { return values.count(tag) != 0; }
    uint64_t operator[](int64_t tag) const {
        auto found = values.find(tag);
        return found != values.end() ? found->second : 0;
    }
};

bool readDynamic(const Image& image, const Elf64_Phdr& segment, Dynamic& dynamic, std::string& reason) {
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= segment.p_filesz; at += sizeof(Elf64_Dyn)) {
        const auto entry = image.read<Elf64_Dyn>(segment.p_offset + at);
        const std::string name = "dynamic entry " + std::to_string(at / sizeof(Elf64_Dyn));
        if (entry.d_tag == DT_NULL)
            return true;
        if (isAddressTag(entry.d_tag) && !image.mapped(entry.d_un.d_ptr, 1))
            return fail(reason, name + " points outside the image");
        if (isNameTag(entry.d_tag))
            dynamic.names.push_back(entry.d_un.d_val);
        dynamic.values.emplace(entry.d_tag, entry.d_un.d_val);
    }
    return fail(reason, "the dynamic section has no end");
}

// Whether the string at `offset` of the string table ends inside it.
bool stringInTable(const Image& image, uint64_t table, uint64_t table_size, uint64_t offset) {
    return offset < table_size && std::memchr(image.data + table + offset, 0, table_size - offset) != nullptr;
}

// Each relocation writes inside the image, names a symbol of the table, and
// the first DT_RELACOUNT are relative ones, as the loader assumes.
bool checkRelocations(const Image& image, const Dynamic& dynamic, uint64_t address, uint64_t size,
                      uint64_t relative_count, uint64_t strings, std::string& reason) {
    // Text relocations make the loader unprotect what it relocates.
    const bool text_relocations = dynamic.has(DT_TEXTREL) || (dynamic[DT_FLAGS] & DF_TEXTREL) != 0;
    uint64_t table = 0;
    if (size % sizeof(Elf64_Rela) != 0 || !image.fileOffset(address, size, table))
        return fail(reason, "a relocation table lies outside the file");
    if (relative_count > size / sizeof(Elf64_Rela))
        return fail(reason, "more relative relocations than relocations");
    for (uint64_t i = 0; i < size / sizeof(Elf64_Rela); ++i) {
        const auto rela = image.read<Elf64_Rela>(table + i * sizeof(Elf64_Rela));
        const uint64_t symbol = ELF64_R_SYM(rela.r_info);
        uint64_t symbol_offset = 0;
        if (!image.mapped(rela.r_offset, sizeof(uint64_t), text_relocations ? 0 : PF_W))
            return fail(reason, "relocation " + std::to_string(i) + " writes outside the writable image");
        if (i < relative_count && ELF64_R_TYPE(rela.r_info) != R_X86_64_RELATIVE)
            return fail(reason, "relocation " + std::to_string(i) + " is not relative");
        if (symbol == 0)
            continue;
        uint64_t at = 0;
        if (!product(symbol, sizeof(Elf64_Sym), at) || at > UINT64_MAX - dynamic[DT_SYMTAB] ||
            !image.fileOffset(dynamic[DT_SYMTAB] + at, sizeof(Elf64_Sym), symbol_offset))
            return fail(reason, "relocation " + std::to_string(i) + " names a symbol outside the table");
        if (image.read<Elf64_Sym>(symbol_offset).st_name >= strings)
            return fail(reason,
                        "symbol " + std::to_string(symbol) + " has its name outside the string table");
    }
    return true;
}

// The GNU hash table lies in the file: its header, bloom filter (a power of
// two words long) and buckets, and the chains of the symbols it holds, each
// symbol of which lies in the symbol table with its name in the string table.
bool checkGnuHash(const Image& image, const Dynamic& dynamic, std::string& reason) {
    const std::string malformed = "the GNU hash table is malformed";
    uint64_t offset = 0;
    if (!image.fileOffset(dynamic[DT_GNU_HASH], 16, offset))
        return fail(reason, malformed);
    const auto bucket_count = image.read<uint32_t>(offset);
    const auto first_symbol = image.read<uint32_t>(offset + 4);
    const auto bloom = image.read<uint32_t>(offset + 8);
    const uint64_t chains = 16 + uint64_t{bloom} * 8 + uint64_t{bucket_count} * 4;
    if (bloom == 0 || !powerOfTwoOrNone(bloom) || !image.inFile(dynamic[DT_GNU_HASH], chains))
        return fail(reason, malformed);
    // The symbols a lookup can reach end with the last bucket's chain.
    uint32_t last_start = 0;
    for (uint32_t i = 0; i < bucket_count; ++i) {
        const auto start = image.read<uint32_t>(offset + 16 + uint64_t{bloom} * 8 + uint64_t{i} * 4);
        if (start != 0 && start < first_symbol)
            return fail(reason, malformed);
        last_start = std::max(last_start, start);
    }
    uint64_t symbols = first_symbol;
    if (last_start != 0) {
        for (uint64_t index = last_start;; ++index) {
            uint64_t word = 0;
            if (!image.fileOffset(dynamic[DT_GNU_HASH] + chains + (index - first_symbol) * 4, 4, word))
                return fail(reason, malformed);
            if ((image.read<uint32_t>(word) & 1) != 0) {
                symbols = index + 1;
                break;
            }
        }
    }
    uint64_t table = 0;
    if (!image.fileOffset(dynamic[DT_SYMTAB], symbols * sizeof(Elf64_Sym), table))
        return fail(reason, "the symbol table lies outside the file");
    for (uint64_t i = 0; i < symbols; ++i)
        if (image.read<Elf64_Sym>(table + i * sizeof(Elf64_Sym)).st_name >= dynamic[DT_STRSZ])
            return fail(reason, "symbol " + std::to_string(i) + " has its name outside the string table");
    return true;
}

// The dynamic section, read from the file: it ends with DT_NULL inside the
// segment; the tables it names lie in the image with the entry sizes of this
// machine; names lie in the string table.
bool checkDynamic(const Image& image, const Elf64_Phdr& segment, std::string& reason) {
    Dynamic dynamic;
    if (!readDynamic(image, segment, dynamic, reason))
        return false;
    if (!dynamic.has(DT_STRTAB) || !dynamic.has(DT_SYMTAB))
        return fail(reason, "no symbol or string table");
    uint64_t strings = 0;
    if (!image.fileOffset(dynamic[DT_STRTAB], dynamic[DT_STRSZ], strings))
        return fail(reason, "the string table lies outside the file");
    for (uint64_t name : dynamic.names)
        if (!stringInTable(image, strings, dynamic[DT_STRSZ], name))
            return fail(reason, "a name lies outside the string table");
    if (dynamic.has(DT_SYMENT) && dynamic[DT_SYMENT] != sizeof(Elf64_Sym))
        return fail(reason, "unexpected symbol size");
    if (dynamic.has(DT_REL) || dynamic.has(DT_RELSZ))
        return fail(reason, "REL relocations, not this machine's RELA");
    if (dynamic.has(DT_RELA) && dynamic[DT_RELAENT] != sizeof(Elf64_Rela))
        return fail(reason, "unexpected relocation size");
    if (dynamic.has(DT_JMPREL) && dynamic.has(DT_PLTREL) && dynamic[DT_PLTREL] != DT_RELA)
        return fail(reason, "PLT relocations are not RELA");
    if (dynamic.has(DT_RELA) && !checkRelocations(image, dynamic, dynamic[DT_RELA], dynamic[DT_RELASZ],
                                                  dynamic[DT_RELACOUNT], dynamic[DT_STRSZ], reason))
        return false;
    if (dynamic.has(DT_JMPREL) && !checkRelocations(image, dynamic, dynamic[DT_JMPREL], dynamic[DT_PLTRELSZ],
                                                    0, dynamic[DT_STRSZ], reason))
        return false;
    const std::pair<int64_t, int64_t> arrays[] = {{DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
                                                  {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
                                                  {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}};
    for (const auto& [array, array_size] : arrays)
        if (dynamic.has(array) && (dynamic[array_size] % sizeof(uint64_t) != 0 ||
                                   !image.mapped(dynamic[array], dynamic[array_size])))
            return fail(reason, "a constructor or destructor table lies outside the image");
    if (dynamic.has(DT_GNU_HASH) && !checkGnuHash(image, dynamic, reason))
        return false;
    // The loader calls these.
    for (int64_t code : {DT_INIT, DT_FINI})
        if (dynamic.has(code) && !image.mapped(dynamic[code], 1, PF_X))
            return fail(reason, "an initialiser or finaliser lies outside the code");
    return true;
}

bool checkSegments(const unsigned char* data, size_t size, const Elf64_Ehdr& header, std::string& reason) {
    Image image(data, size);
    std::vector<Elf64_Phdr> segments;
    if (!checkLoads(image, header, segments, reason) || !checkMappedSegments(image, header, segments, reason))
        return false;
    for (const Elf64_Phdr& segment : segments)
        if (segment.p_type == PT_DYNAMIC)
            return checkDynamic(image, segment, reason);
    return fail(reason, "no dynamic section");
}

} // namespace

bool platform::moduleImageSearchesOrigin(const unsigned char* data, size_t size) {
    std::string reason;
    if (!checkModuleImage(data, size, reason))
        return false;
    Image image(data, size);
    std::vector<Elf64_Phdr> segments;
    checkLoads(image, image.read<Elf64_Ehdr>(0), segments, reason);
    for (const Elf64_Phdr& segment : segments) {
        Dynamic dynamic;
        uint64_t strings = 0;
        if (segment.p_type != PT_DYNAMIC || !readDynamic(image, segment, dynamic, reason) ||
            !image.fileOffset(dynamic[DT_STRTAB], dynamic[DT_STRSZ], strings))
            continue;
        for (int64_t tag : {DT_RPATH, DT_RUNPATH})
            if (dynamic.has(tag) && std::strstr(reinterpret_cast<const char*>(data + strings + dynamic[tag]),
                                                "ORIGIN") != nullptr)
                return true;
        return false;
    }
    return false;
}

bool platform::checkModuleImage(const unsigned char* data, size_t size, std::string& reason) {
    if (data == nullptr || size < sizeof(Elf64_Ehdr))
        return fail(reason, "file too short for an ELF header");
    Elf64_Ehdr header;
    std::memcpy(&header, data, sizeof header);
    const char* wrong = nullptr;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        wrong = "not an ELF file";
    else if (header.e_ident[EI_CLASS] != ELFCLASS64)
        wrong = "not a 64-bit ELF file";
    else if (header.e_ident[EI_DATA] != ELFDATA2LSB)
        wrong = "not a little-endian ELF file";
    else if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
        wrong = "unknown ELF version";
    else if (header.e_machine != EM_X86_64)
        wrong = "not an x86-64 object";
    else if (header.e_type != ET_DYN)
        wrong = "not a shared object";
    else if (header.e_phentsize != sizeof(Elf64_Phdr))
        wrong = "unexpected program header size";
    else if (!within(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), size))
        wrong = "file ends inside the program headers";
    if (wrong != nullptr)
        return fail(reason, wrong);
    return checkSegments(data, size, header, reason);
}
