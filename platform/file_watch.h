// Watching one file for a new version of it, as a build makes one: written and
// closed in place, or a new file renamed over it (inotify on the file's
// directory, read without waiting; no polling of the file).
//
// The module host's live loop (modules/module_watch.h) is the one user: it
// watches the loaded module's file and reloads it when a build has replaced it.
#pragma once

#include <string>

namespace platform {

// What happened to the watched file since the last look.
enum class FileChange {
    none,
    written, // a writer closed it, or a file was renamed or linked in its place
    removed, // deleted or renamed away; the watch goes on for its return
    lost,    // its directory went away: nothing more will be seen
};

// Watches `path` (a file's full name), in place of any file watched before.
// False, with `failure` saying why, when the watch cannot be set up.
bool watchFile(const std::string& path, std::string& failure);
void stopWatchingFile();
// Reads what happened without waiting; of several events, the last that
// matters: a file written and then removed is `removed`, removed and then
// written again is `written`.
FileChange takeFileChange();

} // namespace platform
