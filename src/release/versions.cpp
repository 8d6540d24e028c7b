#include "release/versions.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvan {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// One piece of a version: "+"? digits, below 2^64; anything else is 0.
std::uint64_t version_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : piece) {
    if (!is_ascii_digit(c)) return 0;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return 0;  // would reach 2^64 or beyond
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::uint64_t> version_numbers(std::string_view version) {
  std::vector<std::uint64_t> numbers;
  for (;;) {
    std::size_t dot = version.find('.');
    // With no dot left, substr takes the whole rest. An empty text gives {0} and "1.2." gives {1,
    // 2, 0}, so the list is never empty.
    numbers.push_back(version_piece(version.substr(0, dot)));
    if (dot == std::string_view::npos) return numbers;
    version.remove_prefix(dot + 1);
  }
}

}  // namespace

// Pieces compare as numbers, not text: 1.10 is newer than 1.9, and 1.2.0 is newer than 1.2.
bool is_newer(std::string_view candidate, std::string_view base) {
  // Lexicographic order is exactly "first difference decides, shorter prefix is smaller".
  return version_numbers(candidate) > version_numbers(base);
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, is_hex_digit);
}

}  // namespace orvan
