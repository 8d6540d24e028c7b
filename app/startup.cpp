#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/commands.hpp"
#include "app/config.hpp"
#include "app/state.hpp"
#include "app/update_check.hpp"
#include "build_config.hpp"

namespace orvan {

std::span<const EmbeddedFile> page_files();
std::span<const EmbeddedFile> icon_files();

namespace {

// The page reaches the system only through the bridge, never the network.
// This shell's bridge is the web view's script messages: it has no loopback
// origin to allow, and allowing one (ipc.localhost resolves to 127.0.0.1 on
// many systems) would let a page script reach a local service.
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "connect-src ipc:; media-src 'none'";

std::string_view embedded(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const auto& file : files)
    if (file.name == name) return file.bytes;
  return {};
}

constexpr char kNoStagingSlot[] = "the staging slot is not registered";
constexpr char kNoLastCheck[] = "LastCheck is not registered";

[[noreturn]] void end_broken_start(const std::string& why) {
  std::fprintf(stderr, "Orvan Shell: cannot start: %s\n", why.c_str());
  std::_Exit(kBrokenStartExitStatus);
}

template <class T>
T& registered(const shell::AppHandle& app, const char* missing) {
  T* state = app.state<T>();
  if (state == nullptr) end_broken_start(missing);
  return *state;
}

}  // namespace

void register_shared_state(shell::StateRegistry& states) {
  states.add(std::make_shared<StagingSlot>());
  states.add(std::make_shared<LastCheck>());
}

Program compose_program(shell::StateRegistry& states) {
  register_shared_state(states);
  auto services = std::make_shared<const AppServicesOnFirstUse>(
      [] { return make_app_services(built_in_config()); });
  auto handler = command_handler(services);
  return {.services = std::move(services), .handler = std::move(handler)};
}

Status check_shared_state(const shell::AppHandle& app) {
  if (app.state<StagingSlot>() == nullptr) return fail(kNoStagingSlot);
  if (app.state<LastCheck>() == nullptr) return fail(kNoLastCheck);
  return {};
}

StagingSlot& staging_slot(const shell::AppHandle& app) {
  return registered<StagingSlot>(app, kNoStagingSlot);
}

LastCheck& last_check(const shell::AppHandle& app) {
  return registered<LastCheck>(app, kNoLastCheck);
}

PlanBuilder watcher_plan_builder(std::shared_ptr<const AppServices> services) {
  return [services = std::move(services)](const shell::AppHandle& app) {
    LastCheck& recorded = last_check(app);  // before anything else is touched
    return update_check(services->release, kShellVersion, recorded, services->probes);
  };
}

shell::SetupHook setup_hook(std::shared_ptr<const AppServicesOnFirstUse> services) {
  return [services = std::move(services)](const shell::AppHandle& app) {
    if (auto state = check_shared_state(app); !state) end_broken_start(state.error());
    PlanBuilder build_plan = [services](const shell::AppHandle& handle) {
      return watcher_plan_builder(services->get())(handle);
    };
    // The watcher's thread makes the services as it starts, while the page
    // loads, so the page's first command finds them ready instead of making
    // them first. A failure there is the first command's to report.
    auto make_services = [services] { (void)services->get(); };
    if (auto started = start_update_watcher(app, std::move(build_plan), {}, make_services);
        !started) {
      std::fprintf(stderr, "Orvan Shell: cannot start the update watcher: %s\n",
                   started.error().c_str());
      std::_Exit(kBrokenStartExitStatus);
    }
  };
}

shell::ShellConfig window_config() {
  return shell::ShellConfig{
      .identifier = build::kAppIdentifier,
      .window = {.label = "main",
                 .title = "Orvan Shell",
                 .page = "index.html",
                 .width = 1080,
                 .height = 760,
                 .min_width = 360,
                 .min_height = 520,
                 .resizable = true,
                 .background = build::kPageBackground},
      .content_security_policy = kContentSecurityPolicy,
      .page_files = page_files(),
      .window_icon_png = embedded(icon_files(), "128x128.png"),
      .automation = build::kAutomation,
  };
}

}  // namespace orvan
