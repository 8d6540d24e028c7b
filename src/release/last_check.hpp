#pragma once
// The time of the last completed update plan, ms since the Unix epoch; 0 for none yet.
// Written by the plan builder from either thread, read by the About information.
#include <cstdint>

#include "base/guarded.hpp"

namespace orvan {

struct LastCheck : Guarded<std::uint64_t> {};

}  // namespace orvan
