#include "app/commands.hpp"

#include <array>

#include "app/command_table.hpp"
#include "base/clock.hpp"
#include "inventory/status_rows.hpp"

namespace orvan {
namespace {

Result<Json> app_version(const CommandContext&, const std::string&) {
  return Json(std::string(kShellVersion));
}

Result<Json> now_ts(const CommandContext&, const std::string&) { return Json(now_ms()); }

Result<Json> apps_status(const CommandContext&, const std::string&) {
  return status_rows(kShellVersion);
}

const std::array kCommands = {
    Command{"app_version", std::nullopt, app_version},
    Command{"now_ts", std::nullopt, now_ts},
    Command{"apps_status", std::nullopt, apps_status},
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
