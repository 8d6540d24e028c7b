#pragma once
// The two process-wide state objects, registered at start-up.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/guarded.hpp"
#include "release/last_check.hpp"

namespace orvan {

// The one staged installer.
struct Staged {
  std::string id;
  std::string version;
  std::filesystem::path path;
  std::string sha256;
};

struct StagingSlot : Guarded<std::optional<Staged>> {};

}  // namespace orvan
