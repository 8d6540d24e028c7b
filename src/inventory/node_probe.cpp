#include "inventory/node_probe.hpp"

#include <cstdint>
#include <new>

#include "base/utf.hpp"
#include "base/version_text.hpp"
#include "os/files/path_join.hpp"

namespace orvan {
namespace {

constexpr std::string_view kNodeFolder = "OrvanNessikNode";
constexpr std::string_view kNodeScript = "orvan_nessik_node.py";
constexpr std::string_view kVersionKey = "CLIENT_VERSION";

// Finds the version in a script handed over in pieces, keeping nothing of it
// but the version being read, so a script of any size costs the same memory.
// Line by line it reads what the rules read in a whole line trimmed of
// Unicode white space: the key at its start, the first "=", a quoted version.
// The whole script must be UTF-8 for any version to count.
class VersionScan {
 public:
  void feed(std::string_view piece) {
    for (char byte : piece) {
      const auto scalar = utf8_.feed(static_cast<std::uint8_t>(byte));
      if (!scalar || decided_) continue;
      if (*scalar == U'\n') end_line();
      else take(*scalar);
    }
  }

  std::optional<std::string> result() const {
    if (!utf8_.complete()) return std::nullopt;
    return version_found_;
  }

 private:
  enum class Stage { leading_blank, key, before_equals, after_equals, quoted, rest_of_line };

  void take(char32_t c) {
    switch (stage_) {
      case Stage::leading_blank:
        if (is_unicode_whitespace(c)) return;
        stage_ = Stage::key;
        [[fallthrough]];
      case Stage::key:
        if (c != static_cast<unsigned char>(kVersionKey[matched_])) stage_ = Stage::rest_of_line;
        else if (++matched_ == kVersionKey.size()) stage_ = Stage::before_equals;
        return;
      case Stage::before_equals:
        if (c == U'=') stage_ = Stage::after_equals;
        return;
      case Stage::after_equals:
        if (is_unicode_whitespace(c)) return;
        stage_ = c == U'"' ? Stage::quoted : Stage::rest_of_line;
        return;
      case Stage::quoted: take_quoted(c); return;
      case Stage::rest_of_line: return;
    }
  }

  void take_quoted(char32_t c) {
    if (c == U'"' && !version_.empty()) {
      version_found_ = version_;
      decided_ = true;
    } else if (c < 0x80 && is_version_character(static_cast<char>(c)) &&
               version_.size() < kMaxClientVersionBytes) {
      version_ += static_cast<char>(c);
    } else {
      stage_ = Stage::rest_of_line;
    }
  }

  void end_line() {
    if (stage_ == Stage::before_equals) decided_ = true;  // a bare key ends the search
    stage_ = Stage::leading_blank;
    matched_ = 0;
    version_.clear();
  }

  Utf8Decoder utf8_;
  Stage stage_ = Stage::leading_blank;
  std::size_t matched_ = 0;  // bytes of the key matched so far
  std::string version_;      // the quoted text read so far on this line
  std::optional<std::string> version_found_;
  bool decided_ = false;  // the version (or its absence) is known; only the encoding is left
};

}  // namespace

std::optional<std::string> client_version_from_text(std::string_view text) {
  VersionScan scan;
  scan.feed(text);
  return scan.result();
}

std::optional<std::string> read_client_version(const os::FileSystem& files,
                                               const std::filesystem::path& script) {
  try {
    VersionScan scan;
    if (!files.feed_regular_file(script, [&scan](std::string_view piece) { scan.feed(piece); }))
      return std::nullopt;
    return scan.result();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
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

}  // namespace orvan
