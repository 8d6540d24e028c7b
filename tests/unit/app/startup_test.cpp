#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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

// The watcher's plan builder finds no LastCheck: the process ends as a broken
// start does, naming it, never a null dereference.
TEST(SharedStateDeathTest, ThePlanBuilderWithoutLastCheckEndsTheProcessInsteadOfCrashing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const PlanBuilder build = watcher_plan_builder(nullptr);
  EXPECT_EXIT(build(app_with({})), ::testing::ExitedWithCode(kBrokenStartExitStatus),
              "LastCheck is not registered");
}

// Counts how often the services are made: the services of a PC with nothing
// installed and no release service.
struct CountedMaker {
  test::EmptyPc pc;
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

// The window's start-up runs the setup hook before its loop. The hook must
// not wait for the services: the watcher's thread makes them as it starts.
TEST(ServicesOnFirstUse, TheSetupHookLeavesThemToTheWatchersThread) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int made = 0;
  };
  const auto gate = std::make_shared<Gate>();
  const auto pc = std::make_shared<test::EmptyPc>();
  const auto services = std::make_shared<const AppServicesOnFirstUse>([gate, pc] {
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&gate] { return gate->open; });
    ++gate->made;
    gate->changed.notify_all();
    return std::make_shared<const AppServices>(
        AppServices{.config = {}, .agent = {}, .release = {}, .probes = pc->sources()});
  });
  shell::StateRegistry states;
  register_shared_state(states);
  setup_hook(services)(app_with(std::move(states)));  // returns while the maker is held

  std::unique_lock lock(gate->mutex);
  EXPECT_EQ(gate->made, 0);
  gate->open = true;
  gate->changed.notify_all();
  EXPECT_TRUE(
      gate->changed.wait_for(lock, std::chrono::seconds(10), [&gate] { return gate->made == 1; }));
}

// What the maker throws on the watcher's thread is dropped there: the next
// asker makes the services afresh and meets the failure itself.
TEST(ServicesOnFirstUse, AFailedMakingOnTheWatchersThreadIsLeftToTheNextAsker) {
  const auto tries = std::make_shared<std::atomic<int>>(0);
  const auto services = std::make_shared<const AppServicesOnFirstUse>(
      [tries]() -> std::shared_ptr<const AppServices> {
        ++*tries;
        throw std::runtime_error("no roots");
      });
  shell::StateRegistry states;
  register_shared_state(states);
  setup_hook(services)(app_with(std::move(states)));
  for (int waited = 0; *tries == 0 && waited < 1000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(*tries, 1);
  EXPECT_THROW((void)services->get(), std::runtime_error);
  EXPECT_EQ(*tries, 2);
}

// Both mains start from this: the shared state in place before anything can
// ask for it, and the command table behind the handler.
TEST(ComposeProgram, RegistersTheSharedStateAndAnswersThroughTheTable) {
  shell::StateRegistry states;
  const Program program = compose_program(states);
  const shell::AppHandle app = app_with(std::move(states));
  EXPECT_TRUE(check_shared_state(app).has_value());
  ASSERT_TRUE(program.handler);
  EXPECT_EQ(program.handler(app, "app_version", Json::object()), Json(std::string(kShellVersion)));
  EXPECT_EQ(program.handler(app, "no_such_command", Json::object()),
            Result<Json>(fail(shell::command_not_found("no_such_command"))));
}

}  // namespace
}  // namespace orvan
