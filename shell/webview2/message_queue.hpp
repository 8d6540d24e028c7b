#pragma once
// The core's tasks carried on the main thread's message queue by a
// message-only window: tasks run one by one in the order posted, never inline.
#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "base/result.hpp"
#include "shell/window_port.hpp"

namespace orvan::shell::webview2 {

class MessageQueue final : public MainThread {
 public:
  // Made on the thread whose loop runs the tasks, after COM and the window
  // system are ready.
  static Result<std::shared_ptr<MessageQueue>> create();
  ~MessageQueue() override;
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Safe from any thread. After the queue's window is gone, tasks are dropped.
  void post(std::function<void()> task) const override;
  // A one-shot timer on the queue's window, set from the main thread.
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) const override;

 private:
  MessageQueue() = default;
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) noexcept;
  void run_next() const;
  void start_timer(std::chrono::milliseconds delay, std::function<void()> task) const;
  void fire_timer(UINT_PTR id) const;

  HWND window_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::deque<std::function<void()>> tasks_;                 // under mutex_
  mutable std::map<UINT_PTR, std::function<void()>> timed_tasks_;  // main thread only
  mutable UINT_PTR next_timer_ = 1;                                 // main thread only
};

}  // namespace orvan::shell::webview2
