/*
 * Turns the page's named calls into work on the shared services and state. A call enters through
 * the handler from command_handler, which fetches the services; handle_command pairs them with the
 * app handle, and dispatch runs the matching row of kCommands. The functions in that table are
 * thin adapters: they pick what they need from the context and pass it to the update, install,
 * launch and About code. Download, cancel and install all work on the one staging slot, looked up
 * through the app handle on each call.
 */
#include "app/commands.hpp"

#include <array>
#include <chrono>
#include <functional>

#include "app/about.hpp"
#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "base/clock.hpp"
#include "install/download.hpp"
#include "install/handoff.hpp"
#include "install/staging.hpp"
#include "inventory/browser_probe.hpp"
#include "inventory/status_rows.hpp"
#include "launch/launch.hpp"
#include "os/files/path_join.hpp"
#include "os/files/paths.hpp"

namespace orvan {
namespace {

// About ten reports a second: enough for a bar to move smoothly, few enough
// that the page never falls behind.
constexpr std::chrono::milliseconds kProgressInterval{100};

Result<Json> app_version(const CommandContext&, const std::string&) {
  return Json(std::string(kShellVersion));
}

Result<Json> now_ts(const CommandContext&, const std::string&) { return Json(now_ms()); }

Result<Json> apps_status(const CommandContext& context, const std::string&) {
  return status_rows(kShellVersion, context.services.probes);
}

// last_check ends the process when that state is missing, so a check can't start without a place
// to record itself.
Result<Json> update_check_command(const CommandContext& context, const std::string&) {
  return check_for_updates(context.services, last_check(context.app));
}

Result<Json> about_info_command(const CommandContext& context, const std::string&) {
  return about_info(context.services.config.publisher_key, last_check(context.app),
                    context.services.probes);
}

// The callbacks hold references to the caller's context and services, so the result must not
// outlive the command that asked for it. Browser version, HTTP agent and data folder are looked up
// when a callback is called, while the temporary folder is settled here at once. With no browser
// version found, the callback answers 0.0.0, so it gives a version text either way.
DownloadContext download_context(const CommandContext& context) {
  const AppServices& services = context.services;
  return DownloadContext{
      .release = services.release,
      .build_version = kShellVersion,
      .browser_base_version =
          [&services] { return detect_browser(services.probes).version.value_or("0.0.0"); },
      .http_agent = [&services] { return http_agent(services.agent); },
      .local_data_dir = [&context] { return context.app.local_data_dir(); },
      .temporary_folder = os::temp_folder(),
      .progress = throttled(
          [&context](const DownloadProgress& progress) {
            // A report the page misses costs nothing: the next one or the answer follows.
            (void)context.app.emit(kDownloadEvent, progress_payload(progress));
          },
          kProgressInterval),
  };
}

// The download context is a temporary that lives until update_download returns, which keeps its
// callbacks usable for the whole download call.
Result<Json> update_download_command(const CommandContext& context, const std::string& id) {
  return update_download(download_context(context), id, staging_slot(context.app));
}

// Ending the shell is handed over as a callback, not done here: the exit with status 0 happens
// only if and when that callback is called.
Result<Json> update_install_command(const CommandContext& context, const std::string& id) {
  return update_install(staging_slot(context.app), id, context.services.launcher,
                        [&context] { context.app.exit(0); });
}

// Answers null without looking at any outcome of update_cancel, so the page isn't told whether
// there was anything to cancel.
Result<Json> update_cancel_command(const CommandContext& context, const std::string&) {
  update_cancel(staging_slot(context.app));
  return Json(nullptr);
}

// Shared by both launch commands, so they work with the same launcher and path rules. The
// environment is the probes' own, so launching sees the one the apps were detected with.
LaunchContext launch_context(const CommandContext& context) {
  return LaunchContext{.probes = context.services.probes,
                       .environment = context.services.probes.environment,
                       .launcher = context.services.launcher,
                       .final_path = os::final_path_of_file,
                       .separator = os::kPathSeparator};
}

Result<Json> app_launch_command(const CommandContext& context, const std::string& id) {
  return app_launch(launch_context(context), id);
}

Result<Json> app_open_folder_command(const CommandContext& context, const std::string& id) {
  return app_open_folder(launch_context(context), id);
}

// The page supplies only the URL; the prefixes it is held against come from the built-in
// configuration.
Result<Json> open_external_command(const CommandContext& context, const std::string& url) {
  return open_external(context.services.launcher, context.services.config.link_prefixes, url);
}

// The second entry is the key of the page argument; nullopt means the command's function gets an
// empty string. A call to update_download with "id" set to "x" thus runs update_download_command
// with "x". Keep names unique, since dispatch stops at the first match, and change names or keys
// only together with the page that sends them.
const std::array kCommands = {
    Command{"update_check", std::nullopt, update_check_command},
    Command{"update_download", "id", update_download_command},
    Command{"update_cancel", std::nullopt, update_cancel_command},
    Command{"update_install", "id", update_install_command},
    Command{"app_launch", "id", app_launch_command},
    Command{"app_open_folder", "id", app_open_folder_command},
    Command{"open_external", "url", open_external_command},
    Command{"about_info", std::nullopt, about_info_command},
    Command{"app_version", std::nullopt, app_version},
    Command{"apps_status", std::nullopt, apps_status},
    Command{"now_ts", std::nullopt, now_ts},
};

}  // namespace

// The context is a temporary of two references and is gone once dispatch returns, so a command
// must not keep it for later work.
Result<Json> handle_command(const AppServices& services, const shell::AppHandle& app,
                            const std::string& name, const Json& args) {
  return dispatch(kCommands, CommandContext{services, app}, name, args);
}

// The usages are views of the table's string literals, which last as long as the program, so the
// list can be kept freely.
std::vector<CommandUsage> command_usages() {
  std::vector<CommandUsage> usages;
  usages.reserve(kCommands.size());
  for (const Command& command : kCommands) usages.push_back({command.name, command.arg_key});
  return usages;
}

// The handler shares ownership of the services holder, so it may outlive whoever made it.
shell::CommandHandler command_handler(std::shared_ptr<const AppServicesOnFirstUse> services) {
  return [services = std::move(services)](const shell::AppHandle& app, const std::string& name,
                                          const Json& args) {
    // The pointer from get() lives until handle_command returns, which keeps the services
    // reference valid for the whole command.
    return handle_command(*services->get(), app, name, args);
  };
}

}  // namespace orvan
