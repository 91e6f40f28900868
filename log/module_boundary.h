// The one way host code calls what may be the loaded module's code: its
// entries, the keyboard and mouse handler slots, command handlers.
//
// Every such routine is held as a `Routine`, a function with its owner: the
// host's own code, or one named entry of one load of a module. The module host
// wraps each routine where it comes in (the entries a module's
// establishInterface returns, the command handlers it registers), so what the
// layers below it hold (input's handler slots, the console's command registry)
// says whose it is, though they know nothing of modules.
//
// `callModule` calls a host routine straight through, and a module's across
// `module_boundary`: the module host's callAcrossModuleBoundary
// (modules/module_host.h), set as a constant by the program's wiring
// (app/globals.cpp). A call into module code then runs inside its boundary (the
// running code record, the deferred loads and unloads, the exception reported).
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

// Whose code a routine is.
struct RoutineOwner {
    // The load that brought the module's code: the module host numbers each
    // load from 1. Zero for the host's own routines.
    uint32_t module_load = 0;
    // Which of the module's routines it is, for messages and the running code
    // record: "start", "frame", "tick", "stop", "keyboardHook", "mouseHook", or
    // "command" for a command handler. A string literal.
    const char* entry = nullptr;

    bool operator==(const RoutineOwner&) const = default;
};

// Runs `run(closure)`, which calls a routine of `owner`'s, inside the boundary
// that code needs. False when module code threw.
using ModuleBoundary = bool (*)(const RoutineOwner& owner, void (*run)(void* closure), void* closure);
extern const ModuleBoundary module_boundary;

template <typename Signature>
class Routine;

// Calls `routine`; nothing when it is empty. False when the module's code threw.
template <typename... Params, typename... Args>
bool callModule(const Routine<void(Params...)>& routine, Args&&... args);

template <typename... Params>
class Routine<void(Params...)> {
public:
    using Code = void (*)(Params...);

    constexpr Routine() = default;
    // The host's own code (a function, a lambda without captures, or null for
    // none): a slot or registry takes it as it is.
    template <typename HostCode>
    requires std::is_convertible_v<HostCode, Code>
    constexpr Routine(HostCode host_code) : code(host_code) {}
    // Code that `owner`'s module handed the host.
    constexpr Routine(Code module_code, RoutineOwner owner) : code(module_code), owner(owner) {}

    explicit operator bool() const { return code != nullptr; }
    const RoutineOwner& whose() const { return owner; }

    bool operator==(const Routine&) const = default;
    // Whether this is `other`'s code, whoever handed it over.
    bool operator==(Code other) const { return code == other; }

private:
    template <typename... P, typename... A>
    friend bool callModule(const Routine<void(P...)>& routine, A&&... args);

    Code code = nullptr;
    RoutineOwner owner;
};

template <typename... Params, typename... Args>
bool callModule(const Routine<void(Params...)>& routine, Args&&... args) {
    if (!routine)
        return true;
    if (routine.owner.module_load == 0) {
        routine.code(std::forward<Args>(args)...);
        return true;
    }
    // Copied: the call may change the slot or registry entry it came from.
    const auto code = routine.code;
    const RoutineOwner owner = routine.owner;
    auto call = [&] { code(std::forward<Args>(args)...); };
    return module_boundary(
        owner, [](void* closure) { (*static_cast<decltype(call)*>(closure))(); }, &call);
}
