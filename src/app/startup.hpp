#pragma once
// Start-up pieces shared by the window and the headless command host.
#include "app/config.hpp"
#include "shell/app_handle.hpp"
#include "shell/shell.hpp"

namespace orvan {

// Registers the staging slot (empty) and LastCheck (0).
void register_shared_state(shell::StateRegistry& states);

// The setup hook: starts the update watcher and does nothing else.
shell::SetupHook setup_hook(Config config);

// The window "main", its page and content-security policy.
shell::ShellConfig window_config();

}  // namespace orvan
