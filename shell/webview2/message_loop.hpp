#pragma once
// The thread's message loop, and a nested one that waits for the SDK's
// asynchronous creations while the window's and the queue's messages go on.
#include <chrono>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace orvan::shell::webview2 {

// Dispatches messages until done() holds. Fails when the loop is told to quit
// first, or when done() still doesn't hold once limit has passed: what it
// waits for (waiting_for) didn't answer.
Status pump_until(const std::function<bool()>& done, const std::string& waiting_for,
                  std::chrono::milliseconds limit);

// Dispatches messages until the loop is told to quit.
void run_message_loop();

}  // namespace orvan::shell::webview2
