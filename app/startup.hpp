#pragma once
// Start-up pieces shared by the window and the headless command host.
#include <memory>
#include <string>

#include "app/services.hpp"
#include "app/watcher.hpp"
#include "shell/hooks.hpp"
#include "shell/shell.hpp"

namespace orvan {

// The exit status of a start-up that broke: the configuration, the shell or
// the setup hook failed before the window could run.
inline constexpr int kBrokenStartExitStatus = 101;

// Ends a start-up that broke: the reason on standard error, then
// kBrokenStartExitStatus.
[[noreturn]] void end_broken_start(const std::string& why);

// The program as every main puts it together: the services of the built-in
// configuration, made on first use, and the command handler over them.
struct Program {
  std::shared_ptr<const AppServicesOnFirstUse> services;
  shell::CommandHandler handler;
};

// Registers the shared state objects in `states` and makes the program.
Program compose_program(shell::StateRegistry& states);

// The update plan as the watcher builds it, recording LastCheck on the way
// (a missing LastCheck ends the process, app/state.hpp).
PlanBuilder watcher_plan_builder(std::shared_ptr<const AppServices> services);

// The setup hook: checks the shared state and starts the update watcher with
// the plan builder of the services made on first use. Missing state or a
// watcher that can't be started ends the process.
shell::SetupHook setup_hook(std::shared_ptr<const AppServicesOnFirstUse> services);

}  // namespace orvan
