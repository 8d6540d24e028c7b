#include "app/commands.hpp"

#include <array>

#include "app/command_table.hpp"
#include "base/clock.hpp"

namespace orvan {
namespace {

Result<Json> app_version(const CommandContext&, const std::string&) {
  return Json(std::string(kShellVersion));
}

Result<Json> now_ts(const CommandContext&, const std::string&) { return Json(now_ms()); }

const std::array kCommands = {
    Command{"app_version", std::nullopt, app_version},
    Command{"now_ts", std::nullopt, now_ts},
};

}  // namespace

Result<Json> handle_command(const Config& config, const shell::AppHandle& app,
                            const std::string& name, const Json& args) {
  return dispatch(kCommands, CommandContext{config, app}, name, args);
}

shell::CommandHandler command_handler(Config config) {
  return [config = std::move(config)](const shell::AppHandle& app, const std::string& name,
                                      const Json& args) {
    return handle_command(config, app, name, args);
  };
}

}  // namespace orvan
