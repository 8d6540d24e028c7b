/*
 * Turns each reported process failure into the step the window should take, and words the failure
 * for people. Renderer exits and long hangs share one budget of reloads within a sliding minute,
 * while a browser exit has its own one-time allowance. The decision rests on the times remembered
 * from earlier reports, so every failure has to pass through the same object in order.
 */
#include "shell/webview2/process_failures.hpp"

#include "shell/webview2/com_ptr.hpp"

namespace orvan::shell::webview2 {
namespace {

constexpr std::chrono::minutes kRestartWindow{1};

std::string kind_text(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return "the web view's browser process exited";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return "the page's renderer process exited";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return "the page's renderer process stopped responding";
    default: return "a web view process failed (kind " + std::to_string(kind) + ")";
  }
}

std::string reason_text(COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED: return "unexpected";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE: return "unresponsive";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED: return "terminated";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED: return "crashed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED: return "launch failed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY: return "out of memory";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED: return "profile deleted";
    default: return std::to_string(reason);
  }
}

}  // namespace

FailureStep ProcessFailures::on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const TimePoint now = clock_();
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      hang_began_.reset();  // a new renderer: whatever hung is gone
      return restart_renderer(now);
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // A first report, or one more than 15 s after the last, begins a new hang. Reports at 0, 10
      // and 20 s are one hang, and the third reaches the 20 s limit and asks for a restart;
      // reports at 0 and 16 s are two hangs.
      if (!hang_began_ || !hang_reported_ || now - *hang_reported_ > kUnresponsiveReportGap)
        hang_began_ = now;
      hang_reported_ = now;
      if (now - *hang_began_ < kUnresponsiveLimit) return FailureStep::carry_on;
      // Forgotten once acted on, so the next report starts a fresh 20 s count.
      hang_began_.reset();
      hang_reported_.reset();
      return restart_renderer(now);
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The flag is never cleared, so a second browser exit gives up however much later it comes.
      if (view_recreated_) return FailureStep::give_up;
      view_recreated_ = true;
      return FailureStep::recreate_view;
    default: return FailureStep::carry_on;  // a helper process: the runtime starts another
  }
}

// Drops restarts a minute old or more, then allows at most three in what remains. After restarts
// at 0, 10 and 20 s, a failure at 30 s gives up, while one at 60 s reloads because the first has
// expired. A refused restart isn't recorded.
FailureStep ProcessFailures::restart_renderer(TimePoint now) {
  while (!restarts_.empty() && now - restarts_.front() >= kRestartWindow) restarts_.pop_front();
  if (restarts_.size() >= kRendererRestartsPerMinute) return FailureStep::give_up;
  restarts_.push_back(now);
  return FailureStep::reload;
}

std::string describe_process_failure(ICoreWebView2ProcessFailedEventArgs* failure) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  failure->get_ProcessFailedKind(&kind);
  std::string text = kind_text(kind);
  auto detailed =
      ComPtr<ICoreWebView2ProcessFailedEventArgs>::add_ref(failure)
          .query<ICoreWebView2ProcessFailedEventArgs2>(IID_ICoreWebView2ProcessFailedEventArgs2);
  if (!detailed) return text;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
  int exit_code = 0;
  // Both values are needed, or the text keeps the kind alone. With both it reads, for example,
  // "the page's renderer process exited (reason: crashed, exit code 5)".
  if (SUCCEEDED(detailed->get_Reason(&reason)) && SUCCEEDED(detailed->get_ExitCode(&exit_code)))
    text += " (reason: " + reason_text(reason) + ", exit code " + std::to_string(exit_code) + ")";
  return text;
}

}  // namespace orvan::shell::webview2
