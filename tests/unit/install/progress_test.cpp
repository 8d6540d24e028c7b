// Download progress: the event's payload and the gate that paces the reports.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "install/progress.hpp"

namespace orvan {
namespace {

using std::chrono::milliseconds;
using Time = std::chrono::steady_clock::time_point;

// The exact strings fix the order of the keys, and an unknown total is written as null, not left
// out.
TEST(ProgressPayload, NamesTheAppTheCountAndTheSignedTotalOrNull) {
  EXPECT_EQ(
      write_json(progress_payload({.id = "orvan-shell-windows", .received = 10, .total = 300}))
          .value(),
      R"({"id":"orvan-shell-windows","received":10,"total":300})");
  EXPECT_EQ(write_json(
                progress_payload({.id = "orvan-nessik-node", .received = 0, .total = std::nullopt}))
                .value(),
            R"({"id":"orvan-nessik-node","received":0,"total":null})");
}

struct ThrottleCase {
  const char* name;
  std::vector<int> at_ms;       // when each report comes
  std::vector<bool> admitted;   // which of them pass
};

class Throttle : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(Throttle, LetsOneReportThroughPerInterval) {
  Time now{};
  // The gate reads its time through the lambda, which refers to now, so the loop sets the clock
  // itself and nothing has to sleep.
  ProgressThrottle gate(milliseconds(100), [&now] { return now; });
  std::vector<bool> admitted;
  for (int at : GetParam().at_ms) {
    now = Time{} + milliseconds(at);
    admitted.push_back(gate.admit());
  }
  EXPECT_EQ(admitted, GetParam().admitted);
}

// The interval runs from the last report that passed, not along a fixed grid: in the steady stream
// 120 passes, so 200 is only 80 later and is dropped, and 240 passes. A gap of exactly 100 is
// enough, as 0 and 100 show. The first report passes whenever it comes, even at 5.
INSTANTIATE_TEST_SUITE_P(
    Reports, Throttle,
    ::testing::Values(ThrottleCase{"TheFirstPassesAtOnce", {0}, {true}},
                      ThrottleCase{"ABurstPassesOnlyItsFirst",
                                   {0, 1, 2, 50, 99},
                                   {true, false, false, false, false}},
                      ThrottleCase{"OnePerIntervalOfASteadyStream",
                                   {0, 40, 80, 120, 160, 200, 240},
                                   {true, false, false, true, false, false, true}},
                      ThrottleCase{"TheIntervalCountsFromTheLastPassed",
                                   {0, 100, 150, 199, 200},
                                   {true, true, false, false, true}},
                      ThrottleCase{"AfterAPauseTheNextPasses", {5, 2000}, {true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Throttled, CopiesOfTheSinkKeepOnePaceAndPassReportsUnchanged) {
  Time now{};
  std::vector<DownloadProgress> heard;
  const ProgressSink sink = throttled([&heard](const DownloadProgress& p) { heard.push_back(p); },
                                      milliseconds(100), [&now] { return now; });
  // The copy shares the gate with the sink it came from. With a gate of its own it would let its
  // first report through, and heard would hold three.
  const ProgressSink copy = sink;
  sink({.id = "a", .received = 1, .total = 9});
  copy({.id = "a", .received = 2, .total = 9});  // same pace: dropped
  now += milliseconds(100);
  copy({.id = "a", .received = 3, .total = 9});
  // Reports 1 and 3 remain: the dropped one is lost, not kept back and sent later.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].received, 1u);
  EXPECT_EQ(heard[1].received, 3u);
  EXPECT_EQ(heard[1].id, "a");
  EXPECT_EQ(heard[1].total, 9u);
}

}  // namespace
}  // namespace orvan
