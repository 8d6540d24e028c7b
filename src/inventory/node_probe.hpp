#pragma once
// The Orvan Nessik Node, from its folder in the user's profile.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "inventory/installed.hpp"
#include "os/files/files.hpp"

namespace orvan {

InstalledApp detect_node(const ProbeSources& sources);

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
