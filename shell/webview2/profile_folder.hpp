#pragma once
// Where the web view's runtime keeps its profile (caches, crash reports):
// under the application's own per-user data folder, one folder per kind of
// browser process. The runtime refuses a folder that a running copy uses with
// other browser arguments or at another integrity level, so copies that
// differ in either never share one.
#include <filesystem>

namespace orvan::shell::webview2 {

struct ProfileKind {
  bool automation = false;  // test builds: other browser arguments
  bool elevated = false;    // an elevated token ("Run as administrator")
};

// The profile folder of this kind under app_folder, the application's own
// per-user data folder.
std::filesystem::path profile_folder(const std::filesystem::path& app_folder, ProfileKind kind);

// Whether this process runs with an elevated token. A token that can't be
// read counts as not elevated: the runtime then says so if the folder is
// another level's.
bool process_is_elevated();

}  // namespace orvan::shell::webview2
