#pragma once
// The one thread that runs page commands, one at a time, in arrival order, so
// the main loop keeps painting while a command waits on the network.
#include <functional>
#include <memory>

namespace orvan::shell {

class CommandThread {
 public:
  CommandThread();
  // Jobs not yet started are dropped; a running job finishes on its own.
  ~CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  void submit(std::function<void()> job);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace orvan::shell
