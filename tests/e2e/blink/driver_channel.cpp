/*
 * Carries newline-ended JSON between this process and the driver. Sending writes through a stdio
 * stream under a mutex; receiving reads the raw descriptor into pending_ and cuts lines from it,
 * so bytes past one newline wait there for the next call.
 */
#include "driver_channel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orvan::blink {
namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Adds close-on-exec to the flags already set, which also proves that the descriptor is open.
Status keep_from_children(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags == -1 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == -1)
    return fail("descriptor " + std::to_string(fd) + " is not open: " + std::strerror(errno));
  return {};
}

}  // namespace

OwnedDescriptor::~OwnedDescriptor() { ::close(fd_); }

Result<std::unique_ptr<DriverChannel>> DriverChannel::open(int in_fd, int out_fd) {
  if (auto kept = keep_from_children(in_fd); !kept) return fail(kept.error());
  auto in = std::make_unique<OwnedDescriptor>(in_fd);
  if (auto kept = keep_from_children(out_fd); !kept) return fail(kept.error());
  OwnedFile out(::fdopen(out_fd, "w"));
  if (!out) return fail("descriptor " + std::to_string(out_fd) + ": " + std::strerror(errno));
  return std::make_unique<DriverChannel>(std::move(in), std::move(out));
}

Status DriverChannel::send(const Json& message) {
  auto text = write_json(message);
  if (!text) return fail(text.error());
  text->push_back('\n');
  // Held across both write and flush, so lines from two threads can't interleave; the text is
  // built beforehand to keep the lock short.
  std::lock_guard lock(out_mutex_);
  if (std::fwrite(text->data(), 1, text->size(), out_.get()) != text->size() ||
      std::fflush(out_.get()) != 0)
    return fail(std::string("the driver's pipe: ") + std::strerror(errno));
  return {};
}

std::optional<Result<Json>> DriverChannel::receive() {
  std::size_t end = 0;
  while ((end = pending_.find('\n')) == std::string::npos) {
    // Checked before each read, so the buffer can grow past the limit by at most one chunk.
    if (pending_.size() > kMaxDriverLine) {
      pending_.clear();  // what is left of that line is read as the next one's start
      return fail("a line from the driver is longer than " + std::to_string(kMaxDriverLine) +
                  " bytes");
    }
    std::string chunk(kReadChunk, '\0');
    const ssize_t got = ::read(in_->get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    // A last line without its newline is dropped here.
    if (got <= 0) return std::nullopt;  // the driver has gone (or its pipe broke)
    pending_.append(chunk.data(), static_cast<std::size_t>(got));
  }
  const std::string line = pending_.substr(0, end);
  // Removed before parsing, so a bad line costs one error and the next call goes on after it. With
  // "{}\n{" pending, end is 2, "{}" is parsed and "{" stays.
  pending_.erase(0, end + 1);
  auto message = parse_json(line);
  if (!message) return fail("a line from the driver is not JSON: " + message.error());
  if (!message->is_object()) return fail("a line from the driver is not a JSON object");
  return std::move(*message);
}

}  // namespace orvan::blink
