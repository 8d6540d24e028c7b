#pragma once
// What a version looks like when nothing signs it: the characters the node
// allows in its own CLIENT_VERSION line, in a length no real version comes near.
#include <cstddef>
#include <string_view>

namespace orvan {

// The longest version taken from unsigned text.
inline constexpr std::size_t kMaxVersionBytes = 64;

// An ASCII letter or digit, "-", "." or "_".
bool is_version_character(char c);

// 1 to kMaxVersionBytes bytes, each a version character.
bool is_version_text(std::string_view text);

}  // namespace orvan
