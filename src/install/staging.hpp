#pragma once
// The one staged installer, and the slot that holds it between the download
// and the user's confirmation.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/guarded.hpp"

namespace orvan {

struct Staged {
  std::string id;
  std::string version;          // may be empty for the node
  std::filesystem::path path;   // the staging folder joined with the release's file name
  std::string sha256;           // as the signed manifest gives it; the file's digest at staging
  std::uint64_t bytes =
      0;      // the length written: the re-hash reads no further than this and one byte
};

// At most one record, for the life of the process, in memory only.
struct StagingSlot : Guarded<std::optional<Staged>> {};

}  // namespace orvan
