#pragma once
// What the commands and the watcher work with, built once at start-up and
// shared read-only: the fixed configuration, the release-service access
// (whose trusted roots are parsed once), where the probes look and how
// processes are started.
#include <memory>

#include "app/config.hpp"
#include "inventory/installed.hpp"
#include "os/process/process.hpp"
#include "release/client.hpp"
#include "release/context.hpp"

namespace orvan {

struct AppServices {
  Config config;
  AgentConfig agent;  // the settings every HTTPS client is made with
  ReleaseContext release;
  ProbeSources probes;
  const os::ProcessLauncher& launcher = os::system_launcher();
};

// The services of this PC: the real HTTPS client, the system's probes and launcher.
std::shared_ptr<const AppServices> make_app_services(Config config);

}  // namespace orvan
