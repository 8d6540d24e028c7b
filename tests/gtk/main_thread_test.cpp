#include <gtest/gtest.h>

#include <glib.h>

#include <stdexcept>
#include <vector>

#include "shell/gtk/main_thread.hpp"

namespace orvan::shell::gtk {
namespace {

// A task that throws must not unwind through GLib's dispatch: it is dropped,
// and the tasks after it still run, in order.
TEST(MainThread, ATaskThatThrowsIsDroppedAndTheLoopGoesOn) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<int> ran;
  post_to_main([&] { ran.push_back(1); });
  post_to_main([] { throw std::runtime_error("a failing task"); });
  post_to_main([] { throw 42; });
  post_to_main_after(std::chrono::milliseconds(1), [] { throw std::logic_error("later"); });
  post_to_main([&] { ran.push_back(2); });
  post_to_main_after(std::chrono::milliseconds(20), [&] {
    ran.push_back(3);
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace orvan::shell::gtk
