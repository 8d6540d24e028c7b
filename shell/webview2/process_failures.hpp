#pragma once
// What the window does when one of its view's processes fails. A renderer
// that exited is started again (the page loaded afresh) a few times a
// minute; a renderer that hangs is reported every few seconds while it does,
// so it is acted on only once it has stayed unresponsive; a browser process
// that exited takes the view with it, which is made anew once. Past that the
// window gives up.
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "shell/webview2/webview2_sdk.hpp"

namespace orvan::shell::webview2 {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr int kRendererRestartsPerMinute = 3;
// Reports of a hanging renderer closer together than this are one hang.
inline constexpr std::chrono::seconds kUnresponsiveReportGap{15};
// A hang that lasts this long is acted on.
inline constexpr std::chrono::seconds kUnresponsiveLimit{20};

enum class FailureStep {
  carry_on,       // the runtime recovers by itself, or it is too early to act
  reload,         // load the page again, which brings up a new renderer
  recreate_view,  // make a new environment and view (outside the event handler)
  give_up,        // end the window
};

class ProcessFailures {
 public:
  explicit ProcessFailures(SteadyClock clock) : clock_(std::move(clock)) {}
  FailureStep on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  FailureStep restart_renderer(TimePoint now);

  SteadyClock clock_;
  std::deque<TimePoint> restarts_;  // within the last minute
  std::optional<TimePoint> hang_began_, hang_reported_;
  bool view_recreated_ = false;
};

// The failure as the line on standard error names it: its kind and, where
// the runtime tells them (ICoreWebView2ProcessFailedEventArgs2), the reason
// and the process's exit code.
std::string describe_process_failure(ICoreWebView2ProcessFailedEventArgs* failure);

}  // namespace orvan::shell::webview2
