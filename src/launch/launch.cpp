/*
 * Starts the browser, opens the node's folder or opens a web link, through three entry points of
 * the same shape: check the input, build a StartRequest, hand it to the launcher. The first two
 * take only an app id from the caller and probe again on each call, so the path comes from the
 * PC's present state. A refusal returns one of the fixed messages, a failed start the launcher's
 * own error.
 */
#include "launch/launch.hpp"

#include <algorithm>

#include "base/app_ids.hpp"
#include "base/unicode_case.hpp"
#include "base/utf.hpp"
#include "inventory/browser_probe.hpp"
#include "inventory/node_probe.hpp"
#include "os/files/path_join.hpp"

namespace orvan {
namespace {

os::StartRequest system_program(std::string name, std::vector<os::Argument> arguments,
                                std::uint32_t flags) {
  return os::StartRequest{.target = os::StartRequest::Target::system_program,
                          .program = std::move(name),
                          .arguments = std::move(arguments),
                          .flags = flags};
}

}  // namespace

bool is_inside_root(std::string_view folder, std::string_view root, char separator) {
  if (folder == root) return true;
  return folder.size() > root.size() && folder.starts_with(root) &&
         folder[root.size()] == separator;
}

bool is_expected_location(const std::filesystem::path& folder, const os::Environment& environment,
                          char separator) {
  const std::string lowered = to_lower_unicode(os::path_to_utf8_lossy(folder));
  for (std::string_view name : kExpectedLocationRoots) {
    const auto value = environment.variable(name);
    if (!value) continue;
    const std::string root = to_lower_unicode(*value);
    // An empty root is a prefix of everything, so without this test any folder beginning with a
    // separator would be accepted.
    if (!root.empty() && is_inside_root(lowered, root, separator)) return true;
  }
  return false;
}

Result<Json> app_launch(const LaunchContext& context, std::string_view id) {
  if (id != kBrowserId) return fail(kNothingToLaunch);
  const InstalledApp browser = detect_browser(context.probes);
  if (!browser.path) return fail(kBrowserNotInstalled);
  // Resolved before the location check, so a link inside an expected folder is judged by where it
  // leads. The same resolved path is then started, not the one the probe reported.
  const auto executable = context.final_path(*browser.path);
  if (!executable) return fail(kExeGone);
  const std::filesystem::path folder = executable->parent_path();
  // A bare file name has an empty parent, and a root directory is its own parent; neither leaves a
  // folder to judge.
  if (folder.empty() || folder == *executable ||
      !is_expected_location(folder, context.environment, context.separator))
    return fail(kNotExpectedLocation);
  const os::StartRequest start{.target = os::StartRequest::Target::program,
                               .program = *executable,
                               .arguments = {},
                               .flags = os::kCreateNoWindow};
  if (Status started = context.launcher.start(start); !started) return fail(started.error());
  return Json("launched");
}

Result<Json> app_open_folder(const LaunchContext& context, std::string_view id) {
  if (id != kNodeId) return fail(kNothingToOpen);
  const InstalledApp node = detect_node(context.probes);
  if (!node.path) return fail(kNodeNotInstalled);
  // The probe looked for the script, and the folder can vanish after that, so it is checked just
  // before explorer gets it.
  if (!context.probes.files.is_directory(*node.path)) return fail(kNodeFolderGone);
  const auto start = system_program("explorer", {os::path_to_utf8_lossy(*node.path)}, 0);
  if (Status started = context.launcher.start(start); !started) return fail(started.error());
  return Json("opened");
}

// A link the opener would receive cut short or changed: a NUL ends it early,
// other control characters are dropped or taken as separators on the way, and
// text that isn't UTF-8 can't be converted for the system whole.
bool passes_intact(std::string_view url) {
  // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there and count as a
  // control character.
  const bool has_control = std::ranges::any_of(
      url, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  return !has_control && is_valid_utf8(url);
}

bool is_allowed_link(std::span<const std::string> allowed_prefixes, std::string_view url) {
  for (const std::string& prefix : allowed_prefixes) {
    if (!url.starts_with(prefix)) continue;
    // The first matching prefix settles the answer, since these tests don't depend on which prefix
    // matched. An empty list allows nothing.
    return url.find_first_of(" \"") == std::string_view::npos && passes_intact(url);
  }
  return false;
}

Result<Json> open_external(const os::ProcessLauncher& launcher,
                           std::span<const std::string> allowed_prefixes, std::string_view url) {
  if (!is_allowed_link(allowed_prefixes, url)) return fail(kNotAllowedLink);
  // rundll32 takes the DLL and its entry point joined by a comma; the link follows as a separate
  // argument.
  const auto start = system_program("rundll32", {"url.dll,FileProtocolHandler", std::string(url)},
                                    os::kCreateNoWindow);
  if (Status started = launcher.start(start); !started) return fail(started.error());
  return Json(nullptr);
}

}  // namespace orvan
