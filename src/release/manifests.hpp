#pragma once
// The publisher's manifests: the shell's and the browser's signed release
// manifests, and the node's signed pin table with its unsigned release list.
// Each reader fetches, checks shape, verifies the signature, then checks the
// facts a download will rely on; the first failure is the result.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "release/context.hpp"

namespace orvan {

// The schemas of the two release manifests, as their first signed line names them.
inline constexpr char kShellReleaseSchema[] = "orvan-download-release/1";
inline constexpr char kBrowserReleaseSchema[] = "orvan-browser-windows-release/1";

// The params fields a release manifest of this schema signs, in signing order;
// nothing for a schema no reader knows.
std::optional<std::span<const std::string_view>> release_signed_fields(std::string_view schema);

// What a verified release manifest says. bytes is never 0 in a returned record.
struct ReleaseInfo {
  std::string id;
  std::string name;
  std::string version;
  std::string file;
  std::string sha256;  // as written, letter case kept
  std::uint64_t bytes = 0;
};

// One line of the node's pin table: a file name and its digest as written.
struct Pin {
  std::string name;
  std::string sha256;
};

struct NodePins {
  std::vector<Pin> pins;               // table order, duplicates kept
  std::string revision;                // empty unless the document's "revision" is a string
  std::optional<std::string> version;  // from the release list (listed_node_version)
};

// The shell's manifest; its version must be newer than build_version, the
// version this shell was built as.
Result<ReleaseInfo> read_shell_release(const ReleaseContext& context,
                                       std::string_view build_version);

// The browser's manifest; its version must be newer than base_version.
Result<ReleaseInfo> read_browser_release(const ReleaseContext& context,
                                         std::string_view base_version);

// The node's pin manifest, then its latest version from the release list.
Result<NodePins> read_node_pins(const ReleaseContext& context);

// A table line "NAME DIGEST": the name is everything before the first blank
// and a name Windows can give a file, the digest everything after it and 64
// hexadecimal digits.
std::optional<Pin> parse_pin_line(std::string_view line);

// The node's version as the release list names it: "release" → "version" of
// the first item whose "id" is the node's, when that is a string.
std::optional<std::string> named_node_version(const Json& list);

// The version read_node_pins takes from a release list: the named one, when
// it is empty or looks_like_version; otherwise there is none.
std::optional<std::string> listed_node_version(const Json& list);

// What a node row and a node download say when the pin table has no setup file.
inline constexpr char kNoSetupPin[] = "pin table has no setup file";

// The digest of the first pin named exactly like the node's setup file.
std::optional<std::string> find_setup_pin(const std::vector<Pin>& pins);

}  // namespace orvan
