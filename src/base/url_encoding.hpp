#pragma once
// Putting a name into a URL so that it is requested byte for byte.
#include <string>
#include <string_view>

namespace orvan {

// The text as one URL path segment: every byte outside the unreserved set
// (ASCII letters and digits, "-", ".", "_", "~") written as "%" and two
// upper-case hexadecimal digits. A plain name comes back unchanged.
std::string percent_encode_segment(std::string_view text);

}  // namespace orvan
