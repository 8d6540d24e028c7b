#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/thread.hpp"

namespace orvan::os {
namespace {

constexpr std::size_t kStack = 1 << 20;

TEST(RunOnThreadWithStack, RunsTheWorkAndWaitsForIt) {
  int ran = 0;
  EXPECT_TRUE(run_on_thread_with_stack(kStack, [&] { ++ran; }).has_value());
  EXPECT_EQ(ran, 1);
}

// pthread's C frames must never be unwound: what the work throws comes back
// as the failure's text.
TEST(RunOnThreadWithStack, WorkThatThrowsIsAFailureNotATerminate) {
  struct Case {
    std::function<void()> work;
    std::string failure;
  };
  for (const Case& c : std::vector<Case>{
           {[] { throw std::runtime_error("out of luck"); }, "the work failed: out of luck"},
           {[] { throw 7; }, "the work failed"}}) {
    const auto done = run_on_thread_with_stack(kStack, c.work);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), c.failure);
  }
}

TEST(RunOnThreadWithStack, AnImpossibleStackIsAFailure) {
  EXPECT_FALSE(run_on_thread_with_stack(1, [] {}).has_value());
}

}  // namespace
}  // namespace orvan::os
