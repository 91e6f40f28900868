// How a run with a frame limit (--frames), a replay (--replay) or a comparison
// (--compare) ends for a game's CI: its exit code says whether the game did
// what the run was for, and when it did not, one stderr line says why. A run
// without them ends with 0 whatever failed (1 when the disclaimer is
// refused), as it always did.
#pragma once

#include <string>

// What fails a run, each with its exit code (0, 1 and 2 are taken: success, a
// device that could not be made or a refused disclaimer, a usage error).
enum class RunFailure : int {
    none = 0,
    load_failed = 3,        // the command line's `load` loaded no module
    module_threw = 4,       // a module's code threw (establishInterface, an entry, a hook, a command)
    screenshot_failed = 5,  // --screenshot could not be written
    frames_not_reached = 6, // the run ended before its frame limit
    compare_mismatch = 7,   // the last frame differs from the --compare picture (or it could not be compared)
    replay_refused = 8,     // the --replay record was refused
};

// The run's failure: the first one noted, since the later ones most often
// follow from it. Start-up notes a failed command line load; the end of the
// main loop a module's throw, then a frame count not reached; then the
// screenshot and its comparison; Cleanup a throw from the module's stop. A
// refused replay is noted after the command line, and the main loop does not run.
struct RunOutcome {
    RunFailure failure = RunFailure::none;
    std::string why; // one line for a person
};
extern RunOutcome run_outcome;

// Notes the failure unless one was noted already.
void noteRunFailure(RunFailure failure, const std::string& why);
// Notes the module host's first throw of the run, if there was one.
void noteModuleThrow();
// The exit code of a run that was not refused at the disclaimer: the noted
// failure's code when the run has a frame limit, a replay or a comparison, else 0. A non-zero code is
// said on stderr with its reason.
int runExitCode();
