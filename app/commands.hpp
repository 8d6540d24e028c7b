#pragma once
// The command table: the only way the page reaches the system.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/hooks.hpp"

namespace orvan {

// Routes one page call: exact, case-sensitive name match; the page argument
// (if the command takes one) must be a string under its key; the result is a
// JSON value or the command's error text.
Result<Json> handle_command(const AppServices& services, const shell::AppHandle& app,
                            const std::string& name, const Json& args);

// A command as a caller names it: its name and the key of its one page
// argument, when it takes one.
struct CommandUsage {
  std::string_view name;
  std::optional<std::string_view> arg_key;
};

// Every command of the table, in the table's order.
std::vector<CommandUsage> command_usages();

// The handler in the form the shell hosts take; the first command makes the
// services if nothing has yet.
shell::CommandHandler command_handler(std::shared_ptr<const AppServicesOnFirstUse> services);

}  // namespace orvan
