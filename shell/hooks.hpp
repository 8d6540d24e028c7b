#pragma once
// What the program hands the shell to run: the one command handler and the
// setup hook.
#include <functional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace orvan::shell {

// The system's one command handler: a JSON result or an error text, which the
// page receives as the promise's rejection value.
using CommandHandler =
    std::function<Result<Json>(const AppHandle&, const std::string& name, const Json& args)>;

// The error text for a command name that no command answers.
std::string command_not_found(std::string_view name);

// Runs one call through the handler, as every host does. An exception the
// command lets out becomes the error "the command failed: WHAT" instead of
// leaving the thread; without a handler, every name is not found.
Result<Json> run_command(const CommandHandler& handler, const AppHandle& app,
                         const std::string& name, const Json& args);

// Called once on the event-loop thread after the main window exists.
using SetupHook = std::function<void(const AppHandle&)>;

}  // namespace orvan::shell
