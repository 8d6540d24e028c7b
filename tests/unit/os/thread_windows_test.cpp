#include <gtest/gtest.h>

#include <cstddef>

#include "os/thread.hpp"

namespace orvan::os {
namespace {

// Recursion about 4 MiB deep: it would overflow a default (1 MiB) thread
// stack. Each frame's buffer is handed to an empty asm statement, which the
// compiler must assume reads it, so no frame can be folded away.
[[gnu::noinline]] std::size_t recurse(std::size_t depth) {
  char frame[1024];
  frame[0] = static_cast<char>(depth);
  asm volatile("" : : "r"(frame) : "memory");
  if (depth == 0) return 1;
  const std::size_t below = recurse(depth - 1);
  return below + (frame[0] == static_cast<char>(depth) ? 1 : 0);
}

TEST(Win32Thread, WorkRunsOnAStackOfTheSizeAsked) {
  std::size_t frames = 0;
  ASSERT_TRUE(run_on_thread_with_stack(8u << 20, [&] { frames = recurse(4096); }));
  EXPECT_EQ(frames, 4097u);
}

}  // namespace
}  // namespace orvan::os
