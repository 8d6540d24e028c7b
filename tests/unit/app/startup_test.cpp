#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/startup.hpp"
#include "app/state.hpp"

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

}  // namespace
}  // namespace orvan
