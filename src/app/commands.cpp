#include "app/commands.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "base/clock.hpp"

namespace orvan {
namespace {

// What a command receives besides its page argument.
struct CommandContext {
  const Config& config;
  const shell::AppHandle& app;
};

using Run = std::function<Result<Json>(const CommandContext&, const std::string& arg)>;

struct Command {
  std::string_view name;
  std::optional<std::string_view> arg_key;  // the one page argument, when it takes one
  Run run;
};

Result<Json> app_version(const CommandContext&, const std::string&) {
  return Json(std::string(kShellVersion));
}

Result<Json> now_ts(const CommandContext&, const std::string&) { return Json(now_ms()); }

const std::array kCommands = {
    Command{"app_version", std::nullopt, app_version},
    Command{"now_ts", std::nullopt, now_ts},
};

// The page argument of a command, or the rejection that names key and command.
Result<std::string> page_argument(const Command& command, const Json& args) {
  const std::string key(*command.arg_key);
  const std::string where = "invalid args `" + key + "` for command `" +
                            std::string(command.name) + "`: ";
  const Json* value = json_member(args, key);
  if (value == nullptr) return fail(where + "command " + std::string(command.name) +
                                    " missing required key " + key);
  if (!value->is_string())
    return fail(where + "invalid type: " + std::string(value->type_name()) +
                ", expected a string");
  return value->get<std::string>();
}

}  // namespace

Result<Json> handle_command(const Config& config, const shell::AppHandle& app,
                            const std::string& name, const Json& args) {
  for (const Command& command : kCommands) {
    if (command.name != name) continue;
    std::string arg;
    if (command.arg_key) {
      auto value = page_argument(command, args);
      if (!value) return fail(value.error());
      arg = std::move(*value);
    }
    return command.run(CommandContext{config, app}, arg);
  }
  return fail("Command " + name + " not found");
}

shell::CommandHandler command_handler(Config config) {
  return [config = std::move(config)](const shell::AppHandle& app, const std::string& name,
                                      const Json& args) {
    return handle_command(config, app, name, args);
  };
}

}  // namespace orvan
