#pragma once
// How far a download has come, and a gate that lets such reports through at
// a pace a page can follow.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace orvan {

inline constexpr char kDownloadEvent[] = "orvan-download";

struct DownloadProgress {
  std::string id;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;  // the signed byte count; the node's script has none
};

using ProgressSink = std::function<void(const DownloadProgress&)>;

// {"id", "received", "total"}, total null when unknown.
Json progress_payload(const DownloadProgress& progress);

// Lets a report through when none has passed yet, or when `interval` has gone
// by since the last one that did; the rest are dropped.
class ProgressThrottle {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  explicit ProgressThrottle(std::chrono::milliseconds interval,
                            Now now = std::chrono::steady_clock::now);
  bool admit();

 private:
  std::chrono::milliseconds interval_;
  Now now_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// The sink, behind a throttle of its own.
ProgressSink throttled(ProgressSink sink, std::chrono::milliseconds interval,
                       ProgressThrottle::Now now = std::chrono::steady_clock::now);

}  // namespace orvan
