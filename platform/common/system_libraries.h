// System libraries opened at run time rather than linked.
//
// A linked library, and every library it needs, is mapped before the
// program's first line runs; the sound, media and image backends open theirs
// when they are first needed instead, off the path to the first frame. Their
// functions are then looked up by name, typed from the libraries' own headers.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace platform {

class SystemLibraries {
public:
    // Opens each soname in turn, its functions bound as they are first called,
    // as a linked library's are (binding all of them at once costs more than
    // the loading); false, with none left open, when one cannot be opened.
    bool open(std::initializer_list<const char*> sonames);
    // `function` set to the symbol `name`, looked for in each library and in
    // what it needs; false when none has it.
    template <typename Function>
    bool resolve(Function& function, const char* name) const {
        void* found = symbol(name);
        function = reinterpret_cast<Function>(found);
        return found != nullptr;
    }
    // Closes what open opened.
    void close();

private:
    void* symbol(const char* name) const;

    static constexpr std::size_t most = 4;
    void* handles[most] = {};
    std::size_t count = 0;
};

} // namespace platform
