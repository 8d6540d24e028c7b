#include "app/commands.hpp"

#include <array>

#include "app/about.hpp"
#include "app/command_table.hpp"
#include "app/state.hpp"
#include "base/clock.hpp"
#include "inventory/status_rows.hpp"
#include "release/update_plan.hpp"

namespace orvan {
namespace {

// Both state objects are registered before the first command can arrive.
LastCheck& last_check(const CommandContext& context) { return *context.app.state<LastCheck>(); }

Result<Json> app_version(const CommandContext&, const std::string&) {
  return Json(std::string(kShellVersion));
}

Result<Json> now_ts(const CommandContext&, const std::string&) { return Json(now_ms()); }

Result<Json> apps_status(const CommandContext& context, const std::string&) {
  return status_rows(kShellVersion, context.services.probes);
}

Result<Json> update_check_command(const CommandContext& context, const std::string&) {
  return update_check(context.services.release, kShellVersion, last_check(context),
                      context.services.probes);
}

Result<Json> about_info_command(const CommandContext& context, const std::string&) {
  return about_info(context.services.config.publisher_key, last_check(context),
                    context.services.probes);
}

const std::array kCommands = {
    Command{"update_check", std::nullopt, update_check_command},
    Command{"about_info", std::nullopt, about_info_command},
    Command{"app_version", std::nullopt, app_version},
    Command{"apps_status", std::nullopt, apps_status},
    Command{"now_ts", std::nullopt, now_ts},
};

}  // namespace

Result<Json> handle_command(const AppServices& services, const shell::AppHandle& app,
                            const std::string& name, const Json& args) {
  // The context is a temporary made of references and ends when dispatch returns, so no command
  // may keep it for later work.
  return dispatch(kCommands, CommandContext{services, app}, name, args);
}

shell::CommandHandler command_handler(std::shared_ptr<const AppServices> services) {
  return [services = std::move(services)](const shell::AppHandle& app, const std::string& name,
                                          const Json& args) {
    return handle_command(*services, app, name, args);
  };
}

}  // namespace orvan
