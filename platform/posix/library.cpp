#include "platform/library.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/posix/module_file.h"

struct PlatformLibrary {
    void* object;
    std::string file_name;
    std::string copy; // the private copy the loader mapped; empty when it mapped the file itself
};

namespace {

using Bytes = std::vector<unsigned char>;

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool isRegularFile(const std::string& file) {
    struct stat status {};
    return stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string realPath(const std::string& file) {
    char* real = realpath(file.c_str(), nullptr);
    if (real == nullptr)
        return file;
    std::string name(real);
    std::free(real);
    return name;
}

// dlinfo's l_name is the string given to dlopen (or the path the search found):
// the real path comes from resolving it, while the file is surely still there.
std::string loadedFileName(void* object) {
    link_map* map = nullptr;
    if (dlinfo(object, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return std::string();
    return realPath(map->l_name);
}

// The file the loader would map for `path`. A name with a '/' is that file. A
// name without one is looked for in the current directory first (the loader
// itself never looks there), then in LD_LIBRARY_PATH's directories; empty when
// neither holds it, and the loader's own search (its cache, the system
// directories, libraries already loaded) decides.
std::string findLibraryFile(const std::string& path) {
    if (path.find('/') != std::string::npos)
        return path;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0)
        return "./" + path;
    const char* search = std::getenv("LD_LIBRARY_PATH");
    std::string directories = search != nullptr ? search : "";
    size_t begin = 0;
    while (begin <= directories.size()) {
        size_t end = directories.find_first_of(":;", begin);
        if (end == std::string::npos)
            end = directories.size();
        const std::string directory = directories.substr(begin, end - begin);
        if (!directory.empty() && isRegularFile(directory + "/" + path))
            return directory + "/" + path;
        begin = end + 1;
    }
    return std::string();
}

// Reads to the end rather than to the size fstat gives: a file being rewritten
// may grow or shrink meanwhile, and the check must see the bytes that are copied.
bool readAll(int fd, Bytes& bytes, std::string& reason) {
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = systemError("cannot read the file");
            return false;
        }
        if (got == 0)
            return true;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

bool readFile(const std::string& file, Bytes& bytes, std::string& reason) {
    // Without waiting: a FIFO would hold the open until a writer came. The file
    // is refused below unless it is a regular one, which O_NONBLOCK leaves alone.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = systemError("cannot open the file");
        return false;
    }
    struct stat status {};
    bool ok = false;
    if (fstat(fd, &status) != 0)
        reason = systemError("cannot read the file");
    else if (!S_ISREG(status.st_mode))
        reason = "not a regular file";
    else
        ok = readAll(fd, bytes, reason);
    close(fd);
    return ok;
}

bool writeAll(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Removes a private copy and the directory made for it.
void removeCopy(const std::string& copy) {
    unlink(copy.c_str());
    rmdir(copy.substr(0, copy.rfind('/')).c_str());
}

// The private copies still there when the process exits (a module that was
// never unloaded) go with it.
struct LiveCopies {
    std::vector<std::string> files;
    ~LiveCopies() {
        for (const std::string& copy : files)
            removeCopy(copy);
    }
};
LiveCopies live_copies;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A copy's directory is "orven-<pid>-XXXXXX": the process that made it.
const char copy_prefix[] = "orven-";

// Removes the copies that runs which ended without removing theirs (a crash, a
// kill) left in `base`: the directories of this user named for a process that
// no longer exists.
void removeStaleCopies(const std::string& base) {
    DIR* listing = opendir(base.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, copy_prefix, sizeof copy_prefix - 1) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name + sizeof copy_prefix - 1, &end, 10);
        if (end == name + sizeof copy_prefix - 1 || *end != '-' || std::strlen(end) != 7 || pid <= 0)
            continue;
        const std::string directory = base + "/" + name;
        struct stat status {};
        if (lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
            kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        if (DIR* copies = opendir(directory.c_str())) {
            while (const dirent* copy = readdir(copies))
                unlinkat(dirfd(copies), copy->d_name, 0);
            closedir(copies);
        }
        rmdir(directory.c_str());
    }
    closedir(listing);
}

// Writes `bytes` as the private copy of `file` in the temporary directory
// `base`: a file of the same name in a directory of its own that only this
// user can enter. Empty, with `why`, when it cannot be made there: `base` is
// missing, no directory, mounted noexec (the loader could not map code from
// it), read-only or full.
std::string makeCopyIn(const std::string& base, const std::string& file, const Bytes& bytes,
                       std::string& why) {
    struct statvfs file_system {};
    if (statvfs(base.c_str(), &file_system) != 0) {
        why = std::strerror(errno);
        return std::string();
    }
    if ((file_system.f_flag & ST_NOEXEC) != 0) {
        why = "mounted noexec";
        return std::string();
    }
    removeStaleCopies(base);
    std::string directory = base + "/" + copy_prefix + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(directory.data()) == nullptr) {
        why = std::strerror(errno);
        return std::string();
    }
    const std::string copy = directory + "/" + file.substr(file.rfind('/') + 1);
    const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    bool written = fd >= 0 && writeAll(fd, bytes);
    if (fd >= 0 && close(fd) != 0)
        written = false;
    if (!written) {
        why = std::strerror(errno);
        removeCopy(copy);
        return std::string();
    }
    return copy;
}

// The private copy of `file`, in the first temporary directory that takes it:
// $TMPDIR, $XDG_RUNTIME_DIR (the user's own), /tmp. Empty when none does, with
// `failures` saying why for each.
std::string makeCopy(const std::string& file, const Bytes& bytes, std::string& failures) {
    std::vector<std::string> tried;
    for (const std::string& base :
         {environment("TMPDIR"), environment("XDG_RUNTIME_DIR"), std::string("/tmp")}) {
        // Unset, relative or named twice: nothing more to try.
        if (base.empty() || base[0] != '/' || std::find(tried.begin(), tried.end(), base) != tried.end())
            continue;
        tried.push_back(base);
        std::string why;
        const std::string copy = makeCopyIn(base, file, bytes, why);
        if (!copy.empty())
            return copy;
        failures += (failures.empty() ? "" : "; ") + base + ": " + why;
    }
    return std::string();
}

// The loader's message with the private copy's name replaced by the user's.
std::string loaderError(const std::string& copy, const std::string& path) {
    const char* error = dlerror();
    std::string text = error != nullptr ? error : "the loader gave no reason";
    for (size_t at = copy.empty() ? std::string::npos : text.find(copy); at != std::string::npos;
         at = text.find(copy, at + path.size()))
        text.replace(at, copy.size(), path);
    return text;
}

void* openObject(const std::string& file) {
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

LibraryHandle platform::loadLibrary(const char* path, std::string& reason) {
    reason.clear();
    const std::string file = findLibraryFile(path);
    if (file.empty()) {
        // Found by the loader's own rules: a system library, loaded in place.
        void* object = openObject(path);
        if (object == nullptr) {
            reason = loaderError(std::string(), path);
            return nullptr;
        }
        return new PlatformLibrary{object, loadedFileName(object), std::string()};
    }

    Bytes bytes;
    std::string found;
    if (!readFile(file, bytes, found) || !checkModuleImage(bytes.data(), bytes.size(), found)) {
        reason = std::string(path) + ": " + found;
        return nullptr;
    }
    // A module that finds its libraries through $ORIGIN finds them only beside
    // its own file.
    std::string failures;
    const bool in_place = moduleImageSearchesOrigin(bytes.data(), bytes.size());
    const std::string copy = in_place ? std::string() : makeCopy(file, bytes, failures);
    void* object = openObject(copy.empty() ? file : copy);
    if (object == nullptr) {
        reason = loaderError(copy, path);
        if (!copy.empty())
            removeCopy(copy);
        return nullptr;
    }
    if (!in_place && copy.empty())
        reason = std::string(path) + ": loaded in place, since no private copy of it could be made (" +
                 failures + "): rewriting the file while it is loaded would crash ORVEN";
    if (!copy.empty())
        live_copies.files.push_back(copy);
    return new PlatformLibrary{object, realPath(file), copy};
}

bool platform::checkModuleFile(const std::string& file, std::string& reason) {
    Bytes bytes;
    return readFile(file, bytes, reason) && checkModuleImage(bytes.data(), bytes.size(), reason);
}

void* platform::libraryProc(LibraryHandle library, const char* name) {
    return dlsym(library->object, name);
}

void* platform::libraryFunction(LibraryHandle library, const char* name) {
    void* address = dlsym(library->object, name);
    Dl_info info{};
    ElfW(Sym)* symbol = nullptr;
    if (address == nullptr ||
        dladdr1(address, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) == 0 ||
        symbol == nullptr || info.dli_saddr != address)
        return nullptr;
    const unsigned type = ELF64_ST_TYPE(symbol->st_info);
    return type == STT_FUNC || type == STT_GNU_IFUNC ? address : nullptr;
}

std::string platform::libraryFileName(LibraryHandle library) {
    return library->file_name;
}

void platform::libraryAddressRange(LibraryHandle library, uintptr_t& begin, uintptr_t& end) {
    struct Search {
        const link_map* map;
        uintptr_t begin = 0;
        uintptr_t end = 0;
    } search{nullptr};
    begin = end = 0;
    link_map* map = nullptr;
    if (dlinfo(library->object, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return;
    search.map = map;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& found = *static_cast<Search*>(data);
            if (info->dlpi_addr != found.map->l_addr || std::strcmp(info->dlpi_name, found.map->l_name) != 0)
                return 0;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD)
                    continue;
                const uintptr_t first = info->dlpi_addr + segment.p_vaddr;
                found.begin = found.end == 0 ? first : std::min(found.begin, first);
                found.end = std::max(found.end, first + segment.p_memsz);
            }
            return 1;
        },
        &search);
    begin = search.begin;
    end = search.end;
}

void platform::freeLibrary(LibraryHandle library) {
    dlclose(library->object);
    if (!library->copy.empty()) {
        removeCopy(library->copy);
        std::erase(live_copies.files, library->copy);
    }
    delete library;
}
