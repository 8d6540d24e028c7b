#pragma once
// Start-up pieces shared by the window and the headless command host.
#include <memory>

#include "app/services.hpp"
#include "app/watcher.hpp"
#include "shell/app_handle.hpp"
#include "shell/shell.hpp"

namespace orvan {

// Registers the staging slot (empty) and LastCheck (0).
void register_shared_state(shell::StateRegistry& states);

// The update plan as the watcher builds it, recording LastCheck on the way.
PlanBuilder watcher_plan_builder(std::shared_ptr<const AppServices> services);

// The setup hook: starts the update watcher and does nothing else. A watcher
// that can't be started ends the process.
shell::SetupHook setup_hook(std::shared_ptr<const AppServices> services);

// The window "main", its page and content-security policy.
shell::ShellConfig window_config();

}  // namespace orvan
