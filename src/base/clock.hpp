#pragma once
// Wall-clock time as the program reports it: whole milliseconds since the Unix epoch.
#include <cstdint>

namespace orvan {

// 100-ns intervals between 1601-01-01 and 1970-01-01 (UTC).
inline constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

// Milliseconds since the Unix epoch from a count of 100-ns intervals since 1601,
// truncated; a count before 1970 gives 0.
std::uint64_t ms_from_file_time(std::uint64_t intervals_since_1601);

// The system clock in its most precise form, as 100-ns intervals since 1601.
std::uint64_t file_time_now();

inline std::uint64_t now_ms() { return ms_from_file_time(file_time_now()); }

}  // namespace orvan
