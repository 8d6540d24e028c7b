#pragma once
// What a platform backend gives the shell core: a way onto the main loop's
// thread, and a window whose page can be sent messages. The core owns the
// bridge protocol, the command thread and the exit; a backend is only these
// primitives plus creating the window, serving page requests, injecting the
// bridge script and running the main loop.
#include <chrono>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace orvan::shell {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Queues task to run on the main loop's thread, after every task queued
  // before it, never inline in the caller. Safe from any thread.
  virtual void post(std::function<void()> task) const = 0;
  // Runs task on the main loop's thread once delay has passed.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) const = 0;
};

// The window as the core drives it. Main thread only.
class PageWindow {
 public:
  virtual ~PageWindow() = default;
  // Hands one message text to the bridge in the app's page (to the bridge's
  // receive function, with the launch token). Messages arrive in order.
  virtual void post_to_page(const std::string& message) = 0;
  // Runs then once everything posted to the page before this call has been
  // handled there, or the page is gone.
  virtual void after_page_caught_up(std::function<void()> then) = 0;
  // Closes the window; the backend then reports on_window_closed.
  virtual void close() = 0;
};

// What the window tells the core. Main thread only.
class PageListener {
 public:
  virtual ~PageListener() = default;
  // A message the page posted to the bridge's channel, as text (empty when it
  // was not text); from_app_page says whether the view shows one of the app's
  // own pages. An error is a refusal the backend may pass back to the sender.
  virtual Status on_page_message(const std::string& text, bool from_app_page) = 0;
  virtual void on_window_closed() = 0;
};

}  // namespace orvan::shell
