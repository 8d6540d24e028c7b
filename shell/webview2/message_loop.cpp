/*
 * Runs the calling thread's window messages, either until a condition holds or until WM_QUIT. The
 * time-limited pump tests its condition before taking each message, so a handler it dispatches can
 * end the wait.
 */
#include "shell/webview2/message_loop.hpp"

#include <windows.h>

#include <string>

namespace orvan::shell::webview2 {
namespace {

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() == 1000) return "1 second";
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " seconds";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

Status pump_until(const std::function<bool()>& done, const std::string& waiting_for,
                  std::chrono::milliseconds limit) {
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline = steady_clock::now() + limit;
  MSG message{};
  while (!done()) {
    // Worked out afresh each round, so a stream of messages can't stretch the limit. A remainder
    // below one millisecond truncates to 0 and counts as expired; stopping there also keeps a
    // negative count out of the DWORD cast below, where it would become a huge wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0)
      return fail(waiting_for + " didn't answer within " + duration_text(limit));
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) == 0) {
      // The queue is empty: sleep until a message comes or the time is up.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
      continue;
    }
    // PeekMessageW has already removed WM_QUIT, so unless it is posted again run_message_loop()
    // would go on waiting.
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
      return fail("the message loop ended while waiting for " + waiting_for);
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return {};
}

void run_message_loop() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace orvan::shell::webview2
