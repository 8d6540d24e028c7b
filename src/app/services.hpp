#pragma once
// What the commands and the watcher work with, built once at start-up and
// shared read-only: the fixed configuration, the release-service access
// (whose trusted roots are parsed once) and where the probes look.
#include <memory>

#include "app/config.hpp"
#include "inventory/installed.hpp"
#include "release/context.hpp"

namespace orvan {

struct AppServices {
  Config config;
  ReleaseContext release;
  ProbeSources probes;
};

// The services of this PC: the real HTTPS client and the system's probes.
std::shared_ptr<const AppServices> make_app_services(Config config);

}  // namespace orvan
