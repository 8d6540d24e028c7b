#pragma once
// Version order and the shape of a digest a manifest names.
#include <string_view>

namespace orvan {

// True when candidate is strictly newer than base. Both are dot-separated
// numbers; a piece that isn't an optional "+" and digits below 2^64 counts as
// 0, and a shorter list that equals a longer one so far is the older.
bool is_newer(std::string_view candidate, std::string_view base);

// Exactly 64 hexadecimal digits, in either letter case.
bool is_sha256_hex(std::string_view text);

}  // namespace orvan
