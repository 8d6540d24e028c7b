/*
 * Checks the conversion from file time, counted in 100 ns steps since 1601, to milliseconds since
 * 1970, and that now_ms gives a plausible present time.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "base/clock.hpp"

namespace orvan {
namespace {

struct ClockCase {
  std::uint64_t intervals_since_1601;
  std::uint64_t expected_ms;
};

// GoogleTest finds this by argument lookup and prints the count for a failed case instead of the
// struct's raw bytes.
void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.intervals_since_1601; }

class MsFromFileTime : public ::testing::TestWithParam<ClockCase> {};

TEST_P(MsFromFileTime, TruncatesToWholeMilliseconds) {
  EXPECT_EQ(ms_from_file_time(GetParam().intervals_since_1601), GetParam().expected_ms);
}

// 10'000 steps make one millisecond, so 12'345'678 steps give 1234.5678, cut to 1234. Counts
// before 1970 give 0, where a plain unsigned subtraction would wrap round to a huge time.
// UINT64_MAX covers the top of the range.
INSTANTIATE_TEST_SUITE_P(
    Counts, MsFromFileTime,
    ::testing::Values(ClockCase{0, 0},                                 // 1601
                      ClockCase{kUnixEpochAsFileTime - 1, 0},          // just before 1970
                      ClockCase{kUnixEpochAsFileTime, 0},              // the epoch itself
                      ClockCase{kUnixEpochAsFileTime + 9'999, 0},      // under one ms
                      ClockCase{kUnixEpochAsFileTime + 10'000, 1},     // exactly one ms
                      ClockCase{kUnixEpochAsFileTime + 19'999, 1},     // truncated, not rounded
                      ClockCase{kUnixEpochAsFileTime + 10'000'000, 1000},
                      ClockCase{kUnixEpochAsFileTime + 12'345'678, 1234},
                      // 2026-12-15T00:00:00.5Z
                      ClockCase{kUnixEpochAsFileTime + 17'972'928'000'000'000ULL + 5'000'000,
                                1'797'292'800'500},
                      ClockCase{UINT64_MAX, (UINT64_MAX - kUnixEpochAsFileTime) / 10'000}));

TEST(NowMs, ReadsTheSystemClockAfter2020) { EXPECT_GT(now_ms(), 1'577'836'800'000ULL); }

}  // namespace
}  // namespace orvan
