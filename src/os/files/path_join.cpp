/*
 * Joins and splits path text character by character, leaving the choice of separator to each
 * platform's kPathSeparator and is_path_separator.
 */
#include "os/files/path_join.hpp"

namespace orvan::os {

std::string join_path(std::string_view base, std::string_view name) {
  std::string joined(base);
  if (!base.empty() && !base.ends_with('\\') && !base.ends_with('/')) joined += kPathSeparator;
  joined += name;
  return joined;
}

std::string_view last_path_component(std::string_view path) {
  // Scans from the end: "a/b.txt" stops at i = 2 and gives "b.txt", while "a/" gives an empty
  // view.
  for (std::size_t i = path.size(); i > 0; --i)
    if (is_path_separator(path[i - 1])) return path.substr(i);
  return path;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace orvan::os
