#include "base/version_text.hpp"

#include <algorithm>

namespace orvan {

bool is_version_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool is_version_text(std::string_view text) {
  return !text.empty() && text.size() <= kMaxVersionBytes &&
         std::ranges::all_of(text, is_version_character);
}

}  // namespace orvan
