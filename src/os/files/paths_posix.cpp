#include "os/files/paths.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <system_error>

namespace orvan::os {

Result<std::filesystem::path> local_app_data_folder() {
  // XDG: an unset, empty or relative XDG_DATA_HOME falls back to ~/.local/share.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return fail("no home folder is known");
  return std::filesystem::path(home) / ".local" / "share";
}

Result<std::filesystem::path> temp_folder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return fail("no temporary folder is known");
  return folder;
}

std::optional<std::filesystem::path> final_path_of_file(const std::filesystem::path& path) {
  // Non-blocking: a FIFO swapped in after the probe's look must not hold the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

}  // namespace orvan::os
