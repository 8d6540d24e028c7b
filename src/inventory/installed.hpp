#pragma once
// What a probe of this PC reports for one of the publisher's apps, and where
// the probes look. The probes (browser_probe.hpp, node_probe.hpp) never fail:
// whatever they can't find or read is a missing value. They keep nothing
// between calls.
#include <filesystem>
#include <optional>
#include <string>

#include "base/app_ids.hpp"
#include "os/environment.hpp"
#include "os/files/files.hpp"
#include "os/registry/registry.hpp"

namespace orvan {

struct InstalledApp {
  std::string id;
  bool installed = false;
  std::optional<std::string> version;             // as the app recorded it
  std::optional<std::filesystem::path> path;      // only when installed
};

// Where the probes look; tests hand in fakes.
struct ProbeSources {
  const os::Registry& registry;
  const os::Environment& environment;
  const os::FileSystem& files;
};
ProbeSources system_probe_sources();

}  // namespace orvan
