#pragma once
// The test program's line to the driver that runs the page in Chromium: one
// JSON object per line each way, over two pipes the driver opened.
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvan::blink {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// A descriptor of this process's own, closed with its owner.
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor();
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The longest line taken from the driver: a posted message, a URL.
inline constexpr std::size_t kMaxDriverLine = std::size_t{4} * 1024 * 1024;

class DriverChannel {
 public:
  DriverChannel(std::unique_ptr<OwnedDescriptor> in, OwnedFile out)
      : in_(std::move(in)), out_(std::move(out)) {}

  // Opens the pipes on descriptors in_fd and out_fd, closed in every program
  // this one starts, so only the driver holds their other ends.
  static Result<std::unique_ptr<DriverChannel>> open(int in_fd, int out_fd);

  // One message to the driver. Safe from any thread.
  Status send(const Json& message);
  // The driver's next message, or nothing once it has closed its end; a line
  // that is too long or not a JSON object is an error. One reader only.
  std::optional<Result<Json>> receive();

 private:
  // Read without stdio: a reader blocked inside a FILE holds its lock, and
  // the process's exit flushes every stream, which would wait for it.
  std::unique_ptr<OwnedDescriptor> in_;
  std::string pending_;  // read but not yet taken
  std::mutex out_mutex_;
  OwnedFile out_;
};

}  // namespace orvan::blink
