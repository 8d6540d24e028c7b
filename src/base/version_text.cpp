#include "base/version_text.hpp"

#include <algorithm>

namespace orvan {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_version_character(char c) {
  return is_letter(c) || is_digit(c) || c == '-' || c == '.' || c == '_';
}

bool looks_like_version(std::string_view text) {
  if (text.size() > kMaxVersionBytes || text.empty() || !is_digit(text.front())) return false;
  // The numbers: each dot must lead to another one.
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at + 1 >= text.size() || text[at] != '.' || !is_digit(text[at + 1])) break;
    ++at;
  }
  // The suffix: "-" or a letter first, then letters, digits, dots and "-".
  const std::string_view suffix = text.substr(at);
  if (suffix.empty()) return true;
  const std::string_view body = suffix.front() == '-' ? suffix.substr(1) : suffix;
  return suffix.size() <= kMaxVersionSuffixBytes && !body.empty() &&
         (suffix.front() == '-' || is_letter(suffix.front())) &&
         std::ranges::all_of(
             body, [](char c) { return is_letter(c) || is_digit(c) || c == '.' || c == '-'; });
}

}  // namespace orvan
