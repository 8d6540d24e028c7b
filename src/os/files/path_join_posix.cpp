#include "os/files/path_join.hpp"

#include "base/utf.hpp"

namespace orvan::os {

const char kPathSeparator = '/';

bool is_path_separator(char c) { return c == '/'; }

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
  return utf8_with_replacements(path.native());
}

std::optional<std::string> path_to_argument(const std::filesystem::path& path) {
  return path.native();
}

}  // namespace orvan::os
