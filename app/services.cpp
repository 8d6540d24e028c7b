/*
 * Makes the services that the commands and the watcher share, and runs the update check over them:
 * both probes first, then the plan from their versions.
 */
#include "app/services.hpp"

#include "inventory/browser_probe.hpp"
#include "inventory/node_probe.hpp"
#include "release/update_plan.hpp"

namespace orvan {

std::shared_ptr<const AppServices> make_app_services(Config config) {
  // The HTTP settings and the release context are built from config and agent before both are
  // moved into AppServices below; moving earlier would leave them reading emptied values.
  os::HttpSettings agent = agent_config(kShellVersion, config.roots_pem);
  ReleaseContext release{
      .origin = config.release_origin,
      .publisher_key = config.publisher_key,
      .fetch_json = make_fetch_json(agent),
  };
  return std::make_shared<const AppServices>(AppServices{
      .config = std::move(config),
      .agent = std::move(agent),
      .release = std::move(release),
      .probes = system_probe_sources(),
  });
}

Json check_for_updates(const AppServices& services, LastCheck& last_check) {
  const InstalledApp browser = detect_browser(services.probes);
  const InstalledApp node = detect_node(services.probes);
  return build_update_plan(services.release, kShellVersion,
                           LocalVersion{browser.installed, browser.version},
                           LocalVersion{node.installed, node.version}, last_check);
}

std::shared_ptr<const AppServices> AppServicesOnFirstUse::get() const {
  // A lock, not std::call_once: after a callable that threw, call_once hangs
  // every later caller on some platforms (mingw-w64's winpthreads, TSan).
  std::lock_guard lock(mutex_);
  // The lock is held while make_ runs, so other askers wait for the finished services, and make_
  // must not call get() itself.
  if (!services_) services_ = make_();
  return services_;
}

}  // namespace orvan
