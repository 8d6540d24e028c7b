#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "os/files.hpp"

namespace orvan::os {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, for a caller that must know whether the close succeeded.
  int close_now() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::expected<std::string, OsError> read_file_bytes(const std::filesystem::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(os_error(errno));
  std::string bytes;
  char chunk[64 * 1024];
  while (true) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(os_error(errno));  // a folder reads as EISDIR
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

namespace {

std::expected<void, OsError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return std::unexpected(os_error(errno));
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// Writes, flushes to the disk and closes the new file.
std::expected<void, OsError> fill_and_close(FileDescriptor& file, std::string_view bytes) {
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (::fsync(file.get()) != 0) return std::unexpected(os_error(errno));
  if (file.close_now() != 0) return std::unexpected(os_error(errno));
  return {};
}

}  // namespace

std::expected<void, OsError> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  std::string name(1, '.');
  name.append(path.filename().string()).append(".partial-XXXXXX");
  std::string temporary = (path.parent_path() / name).string();
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(os_error(errno));
  auto done = fill_and_close(file, bytes);
  if (done && ::rename(temporary.c_str(), path.c_str()) != 0) done = std::unexpected(os_error(errno));
  if (!done) ::unlink(temporary.c_str());
  return done;
}

namespace {

constexpr std::size_t kReadPiece = std::size_t{64} * 1024;

// The type is asked of the name first, so a device is never opened at all;
// then again of what was opened, since the name may have changed in between.
bool names_a_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);  // a failure is left to open
}

}  // namespace

std::expected<FeedEnd, OsError> feed_regular_file(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes,
                                                  const std::function<void(std::string_view)>& consume) {
  if (!names_a_regular_file(path)) return FeedEnd::not_regular_file;
  // Non-blocking, so that opening a FIFO swapped in meanwhile doesn't wait for a writer.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(os_error(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(info.st_mode)) return FeedEnd::not_regular_file;
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return FeedEnd::longer_than_limit;
  std::uint64_t total = 0;
  char piece[kReadPiece];
  while (total <= max_bytes) {
    const std::uint64_t room = max_bytes + 1 - total;  // one byte more tells a file that grew
    const ssize_t got = ::read(file.get(), piece, static_cast<std::size_t>(std::min<std::uint64_t>(room, sizeof piece)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(os_error(errno));
    if (got == 0) return FeedEnd::whole;
    total += static_cast<std::uint64_t>(got);
    if (total > max_bytes) return FeedEnd::longer_than_limit;
    consume(std::string_view(piece, static_cast<std::size_t>(got)));
  }
  return FeedEnd::longer_than_limit;
}

}  // namespace orvan::os
