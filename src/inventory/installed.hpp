#pragma once
// Which of the publisher's apps are installed on this PC, and at which version,
// found from the PC alone. The probes never fail: whatever they can't find or
// read is a missing value. They keep nothing between calls.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The Orvan Browser, from the current user's installed-program entries.
InstalledApp detect_browser(const ProbeSources& sources);
InstalledApp detect_browser();

// The Orvan Nessik Node, from its folder in the user's profile.
InstalledApp detect_node(const ProbeSources& sources);
InstalledApp detect_node();

// A REG_SZ or REG_EXPAND_SZ value as UTF-8 text (up to its first NUL,
// environment references left as stored); nothing for another type, a failed
// query or text that isn't valid UTF-16.
std::optional<std::string> read_string_value(const os::RegistryKey& key, std::u16string_view name);

// The longest version a CLIENT_VERSION line may give; a line with a longer one
// gives none. A real version is a few bytes; the bound keeps a script of any
// size, read in pieces, from costing more than this in memory.
inline constexpr std::size_t kMaxClientVersionBytes = 1024;

// The node's version from the CLIENT_VERSION line of its main script, read in
// pieces whatever its size.
std::optional<std::string> read_client_version(const os::FileSystem& files,
                                               const std::filesystem::path& script);
std::optional<std::string> client_version_from_text(std::string_view text);

}  // namespace orvan
