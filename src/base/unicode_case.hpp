#pragma once
// Lower-casing with the full Unicode mapping: every letter, not only A to Z,
// multi-character results ("İ" becomes "i̇") and the final form of sigma.
#include <string>
#include <string_view>

namespace orvan {

// UTF-8 text in lower case; malformed sequences are replaced by U+FFFD first.
std::string to_lower_unicode(std::string_view text);

}  // namespace orvan
