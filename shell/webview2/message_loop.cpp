#include "shell/webview2/message_loop.hpp"

#include <windows.h>

#include <string>

namespace orvan::shell::webview2 {

Status pump_until(const std::function<bool()>& done, const char* waiting_for) {
  MSG message{};
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
      return fail(std::string("the message loop ended while waiting for ") + waiting_for);
    }
    if (got == -1)
      return fail(std::string("the message loop failed while waiting for ") + waiting_for);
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
