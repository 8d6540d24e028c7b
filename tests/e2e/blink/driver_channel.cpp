#include "driver_channel.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orvan::blink {
namespace {

Result<OwnedFile> open_descriptor(int fd, const char* mode) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags == -1 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == -1)
    return fail("descriptor " + std::to_string(fd) + " is not open: " + std::strerror(errno));
  OwnedFile file(::fdopen(fd, mode));
  if (!file) return fail("descriptor " + std::to_string(fd) + ": " + std::strerror(errno));
  return file;
}

}  // namespace

Result<std::unique_ptr<DriverChannel>> DriverChannel::open(int in_fd, int out_fd) {
  auto in = open_descriptor(in_fd, "r");
  if (!in) return fail(in.error());
  auto out = open_descriptor(out_fd, "w");
  if (!out) return fail(out.error());
  return std::make_unique<DriverChannel>(std::move(*in), std::move(*out));
}

Status DriverChannel::send(const Json& message) {
  auto text = write_json(message);
  if (!text) return fail(text.error());
  text->push_back('\n');
  std::lock_guard lock(out_mutex_);
  if (std::fwrite(text->data(), 1, text->size(), out_.get()) != text->size() ||
      std::fflush(out_.get()) != 0)
    return fail(std::string("the driver's pipe: ") + std::strerror(errno));
  return {};
}

std::optional<Result<Json>> DriverChannel::receive() {
  std::string line;
  int c = 0;
  while ((c = std::fgetc(in_.get())) != EOF && c != '\n') {
    if (line.size() == kMaxDriverLine) {
      while ((c = std::fgetc(in_.get())) != EOF && c != '\n') {
      }
      return fail("a line from the driver is longer than " + std::to_string(kMaxDriverLine) +
                  " bytes");
    }
    line.push_back(static_cast<char>(c));
  }
  if (c == EOF && line.empty()) return std::nullopt;
  auto message = parse_json(line);
  if (!message) return fail("a line from the driver is not JSON: " + message.error());
  if (!message->is_object()) return fail("a line from the driver is not a JSON object");
  return std::move(*message);
}

}  // namespace orvan::blink
