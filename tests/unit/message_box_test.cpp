// The real message box (platform/sdl) where no display exists: it answers as
// a box that could not be shown, and starts no process to find that out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <pthread.h>

#include "platform/message_box.h"

namespace {

int forks = 0;

// Sets an environment variable for one scope (null: unset), then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name))
            saved = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

TEST(MessageBoxWithoutDisplay, AnswersAtOnceWithoutAChild) {
    static const bool counting = pthread_atfork([] { ++forks; }, nullptr, nullptr) == 0;
    ASSERT_TRUE(counting);
    struct Case {
        const char* display;
        const char* wayland;
        unsigned flags;
    };
    const Case cases[] = {
        {nullptr, nullptr, MB_OKCANCEL | MB_ICONINFORMATION | MB_TOPMOST}, // the disclaimer
        {nullptr, nullptr, MB_ICONERROR | MB_TOPMOST},                     // its refusal
        {"", "", MB_OKCANCEL},                                             // named empty: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ScopedEnv display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", c.wayland);
        forks = 0;
        EXPECT_EQ(platform::messageBox(nullptr, "text", "caption", c.flags), 0);
        EXPECT_EQ(forks, 0);
    }
}

} // namespace
