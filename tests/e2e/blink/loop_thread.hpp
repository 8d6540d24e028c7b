#pragma once
// The test program's main loop: tasks posted from any thread run on the one
// thread that runs the loop, in the order posted, timed ones once due.
#include <chrono>
#include <functional>
#include <memory>

#include "shell/window_port.hpp"

namespace orvan::blink {

class LoopThread final : public shell::MainThread {
 public:
  LoopThread();
  void post(std::function<void()> task) const override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) const override;
  // Runs the tasks on this thread, for good. A task that throws is dropped
  // with a line on standard error.
  [[noreturn]] void run() const;

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace orvan::blink
