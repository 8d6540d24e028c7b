#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/commands.hpp"
#include "app/config.hpp"
#include "app/state.hpp"
#include "build_config.hpp"

namespace orvan {

[[noreturn]] void end_broken_start(const std::string& why) {
  std::fprintf(stderr, "Orvan Shell: cannot start: %s\n", why.c_str());
  std::_Exit(kBrokenStartExitStatus);
}

Program compose_program(shell::StateRegistry& states) {
  register_shared_state(states);
  auto services = std::make_shared<const AppServicesOnFirstUse>(
      [] { return make_app_services(built_in_config()); });
  auto handler = command_handler(services);
  return {.services = std::move(services), .handler = std::move(handler)};
}

PlanBuilder watcher_plan_builder(std::shared_ptr<const AppServices> services) {
  return [services = std::move(services)](const shell::AppHandle& app) {
    LastCheck& recorded = last_check(app);  // before anything else is touched
    return check_for_updates(*services, recorded);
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

}  // namespace orvan
