#include "platform/posix/module_file.h"

#include <cstdint>
#include <cstring>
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

template <typename T>
T readAt(const unsigned char* data, uint64_t offset) {
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

std::string segmentName(size_t index) {
    return "segment " + std::to_string(index);
}

// The part of a loadable segment read from the file, as an address range.
struct Mapped {
    uint64_t address;
    uint64_t file_size;
    uint64_t memory_size;
};

bool inFilePart(const std::vector<Mapped>& mapped, uint64_t address, uint64_t size) {
    for (const Mapped& m : mapped)
        if (inside(address, size, m.address, m.file_size))
            return true;
    return false;
}

bool inImage(const std::vector<Mapped>& mapped, uint64_t address) {
    for (const Mapped& m : mapped)
        if (inside(address, 1, m.address, m.memory_size))
            return true;
    return false;
}

// The dynamic tags whose value is an address the loader reads through.
bool isAddressTag(int64_t tag) {
    switch (tag) {
    case DT_HASH:
    case DT_GNU_HASH:
    case DT_STRTAB:
    case DT_SYMTAB:
    case DT_RELA:
    case DT_REL:
    case DT_JMPREL:
    case DT_INIT:
    case DT_FINI:
    case DT_INIT_ARRAY:
    case DT_FINI_ARRAY:
    case DT_VERSYM:
    case DT_VERDEF:
    case DT_VERNEED:
        return true;
    default:
        return false;
    }
}

// The dynamic section, read from the file: it ends with DT_NULL inside the
// segment, and the tables it names lie in the image.
bool checkDynamic(const unsigned char* data, const Elf64_Phdr& dynamic, const std::vector<Mapped>& mapped,
                  std::string& reason) {
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.p_filesz; at += sizeof(Elf64_Dyn)) {
        auto entry = readAt<Elf64_Dyn>(data, dynamic.p_offset + at);
        if (entry.d_tag == DT_NULL)
            return true;
        if (isAddressTag(entry.d_tag) && !inImage(mapped, entry.d_un.d_ptr)) {
            reason = "dynamic entry " + std::to_string(at / sizeof(Elf64_Dyn)) + " points outside the image";
            return false;
        }
    }
    reason = "the dynamic section has no end";
    return false;
}

// The loader maps every loadable segment from the file, then reads the dynamic
// section, the TLS image and the notes through that mapping: each must lie
// inside the file and inside what a loadable segment maps from it.
bool checkSegments(const unsigned char* data, size_t size, const Elf64_Ehdr& header, std::string& reason) {
    std::vector<Elf64_Phdr> segments;
    std::vector<Mapped> mapped;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        auto segment = readAt<Elf64_Phdr>(data, header.e_phoff + i * sizeof(Elf64_Phdr));
        segments.push_back(segment);
        if (segment.p_type == PT_NULL)
            continue;
        if (!within(segment.p_offset, segment.p_filesz, size)) {
            reason = "file ends inside " + segmentName(i);
            return false;
        }
        if (segment.p_type != PT_LOAD)
            continue;
        if (segment.p_filesz > segment.p_memsz) {
            reason = segmentName(i) + " holds more than it maps";
            return false;
        }
        if (segment.p_memsz > UINT64_MAX - segment.p_vaddr) {
            reason = segmentName(i) + " ends past the address space";
            return false;
        }
        mapped.push_back({segment.p_vaddr, segment.p_filesz, segment.p_memsz});
    }
    if (mapped.empty()) {
        reason = "no loadable segment";
        return false;
    }
    const Elf64_Phdr* dynamic = nullptr;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Elf64_Phdr& segment = segments[i];
        bool read_in_place = segment.p_type == PT_DYNAMIC || segment.p_type == PT_TLS ||
                             segment.p_type == PT_NOTE || segment.p_type == PT_GNU_PROPERTY;
        if (read_in_place && !inFilePart(mapped, segment.p_vaddr, segment.p_filesz)) {
            reason = segmentName(i) + " lies outside the loaded segments";
            return false;
        }
        if (segment.p_type == PT_DYNAMIC && dynamic == nullptr)
            dynamic = &segment;
    }
    if (dynamic == nullptr) {
        reason = "no dynamic section";
        return false;
    }
    return checkDynamic(data, *dynamic, mapped, reason);
}

} // namespace

bool platform::checkModuleImage(const unsigned char* data, size_t size, std::string& reason) {
    if (data == nullptr || size < sizeof(Elf64_Ehdr)) {
        reason = "file too short for an ELF header";
        return false;
    }
    auto header = readAt<Elf64_Ehdr>(data, 0);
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
    if (wrong != nullptr) {
        reason = wrong;
        return false;
    }
    return checkSegments(data, size, header, reason);
}
