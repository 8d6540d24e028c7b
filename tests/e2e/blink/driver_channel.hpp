#pragma once
// The test program's line to the driver that runs the page in Chromium: one
// JSON object per line each way, over two pipes the driver opened.
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvan::blink {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// The longest line taken from the driver: a posted message, a URL.
inline constexpr std::size_t kMaxDriverLine = std::size_t{4} * 1024 * 1024;

class DriverChannel {
 public:
  DriverChannel(OwnedFile in, OwnedFile out) : in_(std::move(in)), out_(std::move(out)) {}

  // Opens the pipes on descriptors in_fd and out_fd, closed in every program
  // this one starts, so only the driver holds their other ends.
  static Result<std::unique_ptr<DriverChannel>> open(int in_fd, int out_fd);

  // One message to the driver. Safe from any thread.
  Status send(const Json& message);
  // The driver's next message, or nothing once it has closed its end; a line
  // that is too long or not a JSON object is an error. One reader only.
  std::optional<Result<Json>> receive();

 private:
  OwnedFile in_;
  std::mutex out_mutex_;
  OwnedFile out_;
};

}  // namespace orvan::blink
