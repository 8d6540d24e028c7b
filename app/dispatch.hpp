#pragma once
// Routing of one page call to its command in a table of named commands;
// the program's own table is in commands.cpp.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/services.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/hooks.hpp"

namespace orvan {

// What a command receives besides its page argument.
struct CommandContext {
  const AppServices& services;
  const shell::AppHandle& app;
};

struct Command {
  std::string_view name;
  std::optional<std::string_view> arg_key;  // its one page argument, when it takes one
  std::function<Result<Json>(const CommandContext&, const std::string& arg)> run;
};

// Finds the command by its whole name, byte for byte; gathers its page
// argument (a JSON string under its key) before anything runs; runs it.
Result<Json> dispatch(std::span<const Command> table, const CommandContext& context,
                      const std::string& name, const Json& args);

}  // namespace orvan
