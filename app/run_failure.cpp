/*
 * Keeps a single failure for the whole run and, once cleanup is over, turns it into the process
 * exit code.
 */
#include "app/run_failure.h"

#include "app/options.h"
#include "log/tell_user.h"
#include "modules/module_host.h"

RunOutcome run_outcome;

void noteRunFailure(RunFailure failure, const std::string& why) {
    if (run_outcome.failure != RunFailure::none)
        return;
    run_outcome.failure = failure;
    run_outcome.why = why;
}

void noteModuleThrow() {
    if (!module_host.first_module_throw.empty())
        noteRunFailure(RunFailure::module_threw, module_host.first_module_throw);
}

int runExitCode() {
    // A screenshot alone does not count: with only --screenshot given and screenshot_failed noted,
    // the result is still 0.
    const bool checked =
        run_options.frames != 0 || !run_options.replay.empty() || !run_options.compare.empty();
    if (!checked || run_outcome.failure == RunFailure::none)
        return 0;
    const int code = static_cast<int>(run_outcome.failure);
    tellUser("exit code " + std::to_string(code) + ": " + run_outcome.why);
    return code;
}
