#pragma once
// The two process-wide state objects, registered at start-up.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/guarded.hpp"

namespace orvan {

// Time of the last completed update plan, ms since the Unix epoch; 0 for none yet.
struct LastCheck : Guarded<std::uint64_t> {};

// The one staged installer.
struct Staged {
  std::string id;
  std::string version;
  std::filesystem::path path;
  std::string sha256;
};

struct StagingSlot : Guarded<std::optional<Staged>> {};

}  // namespace orvan
