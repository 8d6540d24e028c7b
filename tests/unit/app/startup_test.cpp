#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "app/state.hpp"
#include "empty_pc.hpp"

namespace orvan {
namespace {

// A host holding only the state objects a test gives it.
class StatesOnlyHost final : public shell::AppHost {
 public:
  explicit StatesOnlyHost(shell::StateRegistry states) : states_(std::move(states)) {}
  const shell::StateRegistry& states() const override { return states_; }
  Status emit(const std::string&, const Json&) override { return {}; }
  void exit(int) override {}
  Result<std::filesystem::path> local_data_dir() const override { return fail("none"); }

 private:
  shell::StateRegistry states_;
};

shell::AppHandle app_with(shell::StateRegistry states) {
  return shell::AppHandle(std::make_shared<StatesOnlyHost>(std::move(states)));
}

TEST(SharedState, EverythingRegisteredPassesTheStartUpCheck) {
  shell::StateRegistry states;
  register_shared_state(states);
  EXPECT_TRUE(check_shared_state(app_with(std::move(states))).has_value());
}

TEST(SharedState, AMissingObjectIsAStartUpErrorThatNamesIt) {
  struct Case {
    const char* label;
    shell::StateRegistry states;
    std::string error;
  };
  shell::StateRegistry only_slot;
  only_slot.add(std::make_shared<StagingSlot>());
  shell::StateRegistry only_last_check;
  only_last_check.add(std::make_shared<LastCheck>());
  for (Case& c :
       std::vector<Case>{{"nothing", {}, "the staging slot is not registered"},
                         {"no LastCheck", only_slot, "LastCheck is not registered"},
                         {"no slot", only_last_check, "the staging slot is not registered"}}) {
    const auto checked = check_shared_state(app_with(std::move(c.states)));
    ASSERT_FALSE(checked.has_value()) << c.label;
    EXPECT_EQ(checked.error(), c.error) << c.label;
  }
}

// The watcher's plan builder finds no LastCheck: an exception the watcher
// catches, never a null dereference.
TEST(SharedState, ThePlanBuilderWithoutLastCheckThrowsInsteadOfCrashing) {
  const PlanBuilder build = watcher_plan_builder(nullptr);
  EXPECT_THROW(build(app_with({})), std::logic_error);
}

// Counts how often the services are made: the services of a PC with nothing
// installed and no release service.
struct CountedMaker {
  testing::EmptyPc pc;
  std::shared_ptr<std::atomic<int>> made = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<const AppServicesOnFirstUse> services() const {
    return std::make_shared<const AppServicesOnFirstUse>([this] {
      ++*made;
      return std::make_shared<const AppServices>(
          AppServices{.config = {}, .agent = {}, .release = {}, .probes = pc.sources()});
    });
  }
};

TEST(ServicesOnFirstUse, AreMadeOnceWhicheverThreadsAskAtOnce) {
  const CountedMaker maker;
  const auto services = maker.services();
  EXPECT_EQ(*maker.made, 0);
  std::vector<std::shared_ptr<const AppServices>> seen(8);
  std::vector<std::thread> askers;
  askers.reserve(seen.size());
  for (auto& slot : seen) askers.emplace_back([&services, &slot] { slot = services->get(); });
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(*maker.made, 1);
  for (const auto& got : seen) EXPECT_EQ(got, seen.front());
}

// The window's start-up runs the setup hook before its loop: the hook starts
// the watcher without making the services, which its first check does later.
TEST(ServicesOnFirstUse, TheSetupHookStartsTheWatcherWithoutMakingThem) {
  const CountedMaker maker;
  shell::StateRegistry states;
  register_shared_state(states);
  setup_hook(maker.services())(app_with(std::move(states)));
  EXPECT_EQ(*maker.made, 0);
}

}  // namespace
}  // namespace orvan
