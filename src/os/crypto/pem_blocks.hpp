#pragma once
// PEM text cut into its blocks, for backends whose libraries read one block at a time.
#include <string_view>
#include <vector>

namespace orvan::os {

// Each PEM block of the text, BEGIN line to END line. A BEGIN line with no END
// line before the next BEGIN starts no block, so a truncated block can't
// swallow the one after it.
std::vector<std::string_view> pem_blocks(std::string_view pem);

}  // namespace orvan::os
