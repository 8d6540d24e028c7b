#pragma once
// The command table: the only way the page reaches the system.
#include <string>

#include "app/config.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace orvan {

// Routes one page call: exact, case-sensitive name match; the page argument
// (if the command takes one) must be a string under its key; the result is a
// JSON value or the command's error text.
Result<Json> handle_command(const Config& config, const shell::AppHandle& app,
                            const std::string& name, const Json& args);

// The handler in the form the shell hosts take.
shell::CommandHandler command_handler(Config config);

}  // namespace orvan
