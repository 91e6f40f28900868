// orven/extensions.h: host services beyond the HostServices table, for a
// module that asks for them (orven_module.h includes this header).
//
// A module that exports `establishExtensions` receives the host's
// HostExtensions table right before its `establishInterface` is called, on
// every load; a module that does not export it is loaded exactly as without
// it. The table stays valid while the module is loaded. Entries are only ever
// added at its end: `size` says how far the host's table goes, so a module
// checks it before using an entry newer than the first.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
extern "C" {
#else
#include <stddef.h>
#include <stdint.h>
#endif

typedef struct HostExtensions {
    // sizeof(HostExtensions) as the host was built.
    uint32_t size;
    // A block of `size` bytes named `name` that the host keeps while the same
    // module file is reloaded (the `reload` command, or a rebuild seen by the
    // live loop): zeroed the first time it is asked for, and the same bytes
    // at the same address after a reload as long as the same size is asked
    // for; a block asked for with another size starts afresh, zeroed. Freed at
    // `unload`, at the load of another file and at exit. Null for a null or
    // empty name or a size of 0. Aligned for any type.
    //
    // The new code reads the old code's bytes, so they must mean the same to
    // both: plain values only, never a pointer into the module's own code or
    // data (functions, statics, string literals, vtables), which the reload
    // moves. A change to the block's layout needs a change of its size or name.
    void* (*keptMemory)(const char* name, size_t size);
} HostExtensions;

// Defined by a module that wants the extensions (with ORVEN_EXPORT).
extern void establishExtensions(const HostExtensions* extensions);

#ifdef __cplusplus
}
#endif
