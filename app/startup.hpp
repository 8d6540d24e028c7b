#pragma once
// Start-up pieces shared by the window and the headless command host.
#include <memory>

#include "app/services.hpp"
#include "app/watcher.hpp"
#include "shell/app_handle.hpp"
#include "shell/shell.hpp"

namespace orvan {

// The exit status of a start-up that broke: the configuration, the shell or
// the setup hook failed before the window could run.
inline constexpr int kBrokenStartExitStatus = 101;

// Registers the staging slot (empty) and LastCheck (0).
void register_shared_state(shell::StateRegistry& states);

// The program as every main puts it together: the services of the built-in
// configuration, made on first use, and the command handler over them.
struct Program {
  std::shared_ptr<const AppServicesOnFirstUse> services;
  shell::CommandHandler handler;
};

// Registers the shared state objects in `states` and makes the program.
Program compose_program(shell::StateRegistry& states);

// Fails, naming the object, when a shared state object that the commands and
// the watcher look up (app/state.hpp) was never registered: a start-up fault,
// found by the setup hook before anything runs.
Status check_shared_state(const shell::AppHandle& app);

// The update plan as the watcher builds it, recording LastCheck on the way
// (a missing LastCheck ends the process, app/state.hpp).
PlanBuilder watcher_plan_builder(std::shared_ptr<const AppServices> services);

// The setup hook: checks the shared state and starts the update watcher with
// the plan builder of the services made on first use. Missing state or a
// watcher that can't be started ends the process.
shell::SetupHook setup_hook(std::shared_ptr<const AppServicesOnFirstUse> services);

// The window "main", its page and content-security policy.
shell::ShellConfig window_config();

}  // namespace orvan
