/*
 * Runs the update watcher for a fixed number of cycles with a sleep that records its span and
 * returns at once, so hours of schedule pass without waiting. The plans come from the test, and
 * the fake host collects what the watcher emits. Together the tests fix the rhythm of the sleeps,
 * which plans cause an event, and that neither a failed emission nor a throwing check breaks the
 * loop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "app/watcher.hpp"
#include "fake_host.hpp"

namespace orvan {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

Json plan_with(Json apps) { return Json{{"apps", std::move(apps)}, {"checkedAt", 1}}; }
// Takes any JSON value for "available", so the cases can pass "true" or 1 where the watcher
// expects a boolean.
Json row(Json available) { return Json{{"id", "x"}, {"available", std::move(available)}}; }

struct WatcherRun {
  std::vector<milliseconds> sleeps;
  int plans_built = 0;
  std::shared_ptr<test::FakeHost> host = std::make_shared<test::FakeHost>();

  void run(const Json& plan, int cycles) {
    WatcherSchedule schedule;
    // Captures this, which is sound because the watcher runs on the caller's thread and returns
    // before the schedule goes out of scope.
    schedule.sleep = [this](milliseconds span) { sleeps.push_back(span); };
    run_update_watcher(
        shell::AppHandle(host),
        [&](const shell::AppHandle&) {
          ++plans_built;
          return plan;
        },
        schedule, cycles);
  }
};

TEST(UpdateWatcher, SleepsTwentySecondsThenSixHoursAroundEachCheck) {
  WatcherRun run;
  run.run(plan_with(Json::array()), 2);
  EXPECT_EQ(run.plans_built, 2);
  // Two cycles give four sleeps: 20 seconds before each check and 6 * 3600 = 21600 seconds after
  // it.
  EXPECT_EQ(run.sleeps,
            (std::vector<milliseconds>{seconds(20), seconds(21600), seconds(20), seconds(21600)}));
}

TEST(UpdateWatcher, OneEventPerCycleHowEverManyRowsAreAvailable) {
  WatcherRun run;
  const Json plan = plan_with(Json::array({row(false), row(true), row(true)}));
  run.run(plan, 1);
  const auto events = run.host->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "orvan-update");
  // The event carries the whole plan, the unavailable row included.
  EXPECT_EQ(events[0].second, plan);
}

struct SilentPlan {
  const char* label;
  Json plan;
};

class PlansWithoutAnAvailableApp : public ::testing::TestWithParam<SilentPlan> {};

TEST_P(PlansWithoutAnAvailableApp, SendNoEvent) {
  WatcherRun run;
  run.run(GetParam().plan, 1);
  EXPECT_TRUE(run.host->events().empty());
  // The two sleeps of the one cycle show that the odd plan was passed over and did not cut the
  // cycle short.
  EXPECT_EQ(run.sleeps.size(), 2u);
}

// Only the boolean true in a row object inside an "apps" array counts. The last plan holds an
// available row but is itself an array, so it stays silent too.
INSTANTIATE_TEST_SUITE_P(
    Plans, PlansWithoutAnAvailableApp,
    ::testing::Values(SilentPlan{"no_apps", Json{{"checkedAt", 1}}},
                      SilentPlan{"apps_not_an_array", Json{{"apps", {{"available", true}}}}},
                      SilentPlan{"nothing_available",
                                 plan_with(Json::array({row(false), row(false)}))},
                      SilentPlan{"string_true", plan_with(Json::array({row("true")}))},
                      SilentPlan{"number_one", plan_with(Json::array({row(1)}))},
                      SilentPlan{"member_missing", plan_with(Json::array({Json{{"id", "x"}}}))},
                      SilentPlan{"row_not_an_object", plan_with(Json::array({true}))},
                      SilentPlan{"plan_not_an_object", Json::array({row(true)})}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UpdateWatcher, AFailedEmissionIsIgnoredAndTheScheduleGoesOn) {
  WatcherRun run;
  run.host->fail_emits_with("delivery failed");
  run.run(plan_with(Json::array({row(true)})), 2);
  EXPECT_EQ(run.plans_built, 2);
  EXPECT_EQ(run.sleeps.size(), 4u);
}

TEST(UpdateWatcher, ACheckThatFailsOutrightNeitherStopsTheWatcherNorEndsTheProcess) {
  auto host = std::make_shared<test::FakeHost>();
  std::vector<milliseconds> sleeps;
  int attempts = 0;
  WatcherSchedule schedule;
  schedule.sleep = [&](milliseconds span) { sleeps.push_back(span); };
  run_update_watcher(
      shell::AppHandle(host),
      [&](const shell::AppHandle&) -> Json {
        ++attempts;
        // Thrown in place of a plan, so this cycle has nothing to send; both cycles must still
        // sleep twice, which makes the four sleeps below.
        throw std::runtime_error("out of memory");
      },
      schedule, 2);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(sleeps.size(), 4u);
  EXPECT_TRUE(host->events().empty());
}

}  // namespace
}  // namespace orvan
