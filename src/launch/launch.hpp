#pragma once
// Handing something over to the system: the installed browser, the node's
// folder, or one of the publisher's web links. Each input is checked first;
// nothing started is waited for.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "inventory/installed.hpp"
#include "os/environment.hpp"
#include "os/process/process.hpp"

namespace orvan {

inline constexpr char kNothingToLaunch[] = "nothing to launch for that app";
inline constexpr char kBrowserNotInstalled[] = "Orvan Browser is not installed";
inline constexpr char kExeGone[] = "the installed exe is gone";
inline constexpr char kNotExpectedLocation[] =
    "the installed exe is not in an expected location — refusing";
inline constexpr char kNothingToOpen[] = "nothing to open for that app";
inline constexpr char kNodeNotInstalled[] = "the Nessik Node is not installed";
inline constexpr char kNodeFolderGone[] = "the node folder is gone";
inline constexpr char kNotAllowedLink[] = "not an allowed link";

// The environment variables whose folders the browser may be started from, in order.
inline constexpr std::array<std::string_view, 4> kExpectedLocationRoots = {
    "USERPROFILE", "ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"};

struct LaunchContext {
  const ProbeSources& probes;
  const os::Environment& environment;  // the expected-location roots, read at every call
  const os::ProcessLauncher& launcher;
  // The canonical final path of an existing file that can be opened.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> final_path;
  char separator;  // between a root and the folders inside it
};

// True when `folder` is `root` or lies inside it: equal, or longer and
// continuing with one separator after the root. Both are compared as given.
bool is_inside_root(std::string_view folder, std::string_view root, char separator);

// True when one of the roots accepts the folder; both sides are lower-cased
// over the whole of Unicode first, and unset or empty roots are skipped.
bool is_expected_location(const std::filesystem::path& folder, const os::Environment& environment,
                          char separator);

Result<Json> app_launch(const LaunchContext& context, std::string_view id);
Result<Json> app_open_folder(const LaunchContext& context, std::string_view id);

// Opens `url` in the default browser when it starts with one of the allowed
// prefixes (byte for byte) and holds no space, no double quote and nothing that
// could not reach the opener intact (a control character, NUL included, or bytes that
// are not UTF-8).
Result<Json> open_external(const os::ProcessLauncher& launcher,
                           std::span<const std::string> allowed_prefixes, std::string_view url);
bool is_allowed_link(std::span<const std::string> allowed_prefixes, std::string_view url);

}  // namespace orvan
