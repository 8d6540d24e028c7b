#pragma once
// What the commands and the watcher work with, made once and
// shared read-only: the fixed configuration, the release-service access
// (whose trusted roots are parsed once), where the probes look and how
// processes are started.
#include <functional>
#include <memory>
#include <mutex>

#include "app/config.hpp"
#include "base/json.hpp"
#include "inventory/installed.hpp"
#include "os/process/process.hpp"
#include "release/client.hpp"
#include "release/context.hpp"
#include "release/last_check.hpp"

namespace orvan {

struct AppServices {
  Config config;
  os::HttpSettings agent;  // the settings every HTTPS client is made with
  ReleaseContext release;
  ProbeSources probes;
  const os::ProcessLauncher& launcher = os::system_launcher();
};

// The services of this PC: the real HTTPS client, the system's probes and launcher.
std::shared_ptr<const AppServices> make_app_services(Config config);

// The update check as the command and the watcher run it: this PC's probes,
// then the plan for this shell's version, recorded in last_check.
Json check_for_updates(const AppServices& services, LastCheck& last_check);

// The services made on first use, once, by whichever thread asks first (the
// command thread or the update watcher). The window's start-up then doesn't
// wait for the roots to be parsed, the TLS context built and the key imported.
// A maker that throws leaves them unmade: the next asker tries again.
class AppServicesOnFirstUse {
 public:
  using Maker = std::function<std::shared_ptr<const AppServices>()>;
  explicit AppServicesOnFirstUse(Maker make) : make_(std::move(make)) {}

  std::shared_ptr<const AppServices> get() const;

 private:
  Maker make_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const AppServices> services_;  // null until made
};

}  // namespace orvan
