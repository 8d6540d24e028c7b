#pragma once
// Handing work to the GTK main loop from any thread.
#include <chrono>
#include <functional>

#include "shell/window_port.hpp"

namespace orvan::shell::gtk {

// Queues task to run on the main loop's thread. Tasks run one by one in the
// order they were posted, never inline in the caller, even on the main thread.
void post_to_main(std::function<void()> task);

// Runs task on the main loop's thread once delay has passed.
void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task);

class GlibMainThread final : public MainThread {
 public:
  void post(std::function<void()> task) const override { post_to_main(std::move(task)); }
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) const override {
    post_to_main_after(delay, std::move(task));
  }
};

}  // namespace orvan::shell::gtk
