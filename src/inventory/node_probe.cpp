#include <algorithm>

#include "base/utf.hpp"
#include "base/version_text.hpp"
#include "inventory/installed.hpp"
#include "os/files/path_join.hpp"

namespace orvan {
namespace {

constexpr std::string_view kNodeFolder = "OrvanNessikNode";
constexpr std::string_view kNodeScript = "orvan_nessik_node.py";
constexpr std::string_view kVersionKey = "CLIENT_VERSION";
// Far above any real script; what is longer is not looked into.
constexpr std::size_t kMaxNodeScriptBytes = std::size_t{4} * 1024 * 1024;

// The version a `KEY = "value"` right-hand side gives, if it gives one.
std::optional<std::string_view> quoted_version(std::string_view value) {
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  const auto close = value.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view version = value.substr(1, close - 1);
  if (version.empty() || !std::ranges::all_of(version, is_version_character)) return std::nullopt;
  return version;
}

}  // namespace

std::optional<std::string> client_version_from_text(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    line = trim_unicode_whitespace(line);
    if (!line.starts_with(kVersionKey)) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;  // a bare key ends the search
    if (const auto version = quoted_version(trim_unicode_whitespace(line.substr(equals + 1))))
      return std::string(*version);
  }
  return std::nullopt;
}

std::optional<std::string> read_client_version(const os::FileSystem& files,
                                               const std::filesystem::path& script) {
  const auto text = files.read_regular_file(script, kMaxNodeScriptBytes);
  if (!text) return std::nullopt;
  return client_version_from_text(*text);
}

InstalledApp detect_node(const ProbeSources& sources) {
  InstalledApp app;
  app.id = kNodeId;
  const auto profile = sources.environment.variable("USERPROFILE");
  if (!profile) return app;
  const std::string folder = os::join_path(*profile, kNodeFolder);
  const auto script = os::path_from_utf8(os::join_path(folder, kNodeScript));
  if (!sources.files.is_regular_file(script)) return app;
  app.installed = true;
  app.path = os::path_from_utf8(folder);
  app.version = read_client_version(sources.files, script);
  return app;
}

InstalledApp detect_node() { return detect_node(system_probe_sources()); }

}  // namespace orvan
