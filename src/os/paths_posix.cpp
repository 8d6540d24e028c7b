/*
 * Finds the user's data folder and the temporary folder, and returns a failure when neither the
 * environment nor the system gives a usable one.
 */
#include "os/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace orvan::os {

Result<std::filesystem::path> local_app_data_folder() {
  // XDG: an unset, empty or relative XDG_DATA_HOME falls back to ~/.local/share.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  // A relative HOME is refused too, since the result would then depend on the current folder.
  if (home == nullptr || home[0] != '/') return fail("no home folder is known");
  return std::filesystem::path(home) / ".local" / "share";
}

Result<std::filesystem::path> temp_folder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return fail("no temporary folder is known");
  return folder;
}

}  // namespace orvan::os
