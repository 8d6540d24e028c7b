/*
 * Turns a download report into JSON and thins out a stream of reports: throttled wraps a sink so
 * that each report first has to pass admit on a shared ProgressThrottle.
 */
#include "install/progress.hpp"

#include <memory>

namespace orvan {

Json progress_payload(const DownloadProgress& progress) {
  return Json{{"id", progress.id},
              {"received", progress.received},
              {"total", progress.total ? Json(*progress.total) : Json(nullptr)}};
}

ProgressThrottle::ProgressThrottle(std::chrono::milliseconds interval, Now now)
    : interval_(interval), now_(std::move(now)) {}

// Only an admitted report moves last_, so a steady stream can't hold the gate shut: at 100 ms,
// reports at 0, 60 and 100 pass, drop and pass.
bool ProgressThrottle::admit() {
  const auto now = now_();
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

ProgressSink throttled(ProgressSink sink, std::chrono::milliseconds interval,
                       ProgressThrottle::Now now) {
  // Shared, so copies of the sink keep one pace between them.
  auto gate = std::make_shared<ProgressThrottle>(interval, std::move(now));
  return [sink = std::move(sink), gate](const DownloadProgress& progress) {
    if (gate->admit()) sink(progress);
  };
}

}  // namespace orvan
