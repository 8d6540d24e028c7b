#pragma once
// The two process-wide state objects, registered at start-up
// (register_shared_state) before the setup hook, any command or the update
// watcher can ask for them, and reached only through these two functions. One
// that is missing is a fault of the program's start-up: it ends the process as
// a broken start does (kBrokenStartExitStatus), naming the object, the same
// way wherever it is found.
#include "base/result.hpp"
#include "install/staging.hpp"
#include "release/last_check.hpp"
#include "shell/app_handle.hpp"

namespace orvan {

// Registers the staging slot (empty) and LastCheck (0).
void register_shared_state(shell::StateRegistry& states);

// Fails, naming the object, when a shared state object that the commands and
// the watcher look up (below) was never registered: a start-up fault,
// found by the setup hook before anything runs.
Status check_shared_state(const shell::AppHandle& app);

StagingSlot& staging_slot(const shell::AppHandle& app);
LastCheck& last_check(const shell::AppHandle& app);

}  // namespace orvan
