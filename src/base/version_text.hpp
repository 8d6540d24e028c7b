#pragma once
// What a version looks like when nothing signs it. The node writes its own
// CLIENT_VERSION in version characters; a version taken from unsigned text
// (the release list, the pin table's revision) is shown beside signed facts,
// so it must look like a version, not read as words.
#include <cstddef>
#include <string_view>

namespace orvan {

// The longest version taken from unsigned text.
inline constexpr std::size_t kMaxVersionBytes = 64;
// The longest suffix after a version's numbers, its "-" included ("-rc.1").
inline constexpr std::size_t kMaxVersionSuffixBytes = 12;

// An ASCII letter or digit, "-", "." or "_".
bool is_version_character(char c);

// At most kMaxVersionBytes bytes: a digit first, numbers of ASCII digits
// separated by single dots, then at most a short suffix of ASCII letters,
// digits, dots and "-" that starts with "-" or a letter ("1.3.0",
// "2.1.0-rc.1", "2.1.0b2", "2024-06-01").
bool looks_like_version(std::string_view text);

}  // namespace orvan
