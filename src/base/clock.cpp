#include "base/clock.hpp"

#include <chrono>

namespace orvan {

std::uint64_t ms_from_file_time(std::uint64_t intervals) {
  if (intervals < kUnixEpochAsFileTime) return 0;
  const std::uint64_t d = intervals - kUnixEpochAsFileTime;
  return (d / 10'000'000) * 1000 + (d % 10'000'000) / 10'000;
}

std::uint64_t file_time_now() {
  using namespace std::chrono;
  const auto since_unix =
      duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  // Before 1970 the count lies below the epoch offset and reads as 0.
  const std::int64_t intervals = since_unix / 100 + static_cast<std::int64_t>(kUnixEpochAsFileTime);
  return intervals < 0 ? 0 : static_cast<std::uint64_t>(intervals);
}

}  // namespace orvan
