#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "os/files/files.hpp"

namespace orvan::os {

// An open file descriptor, closed once. Outside the anonymous namespace
// because PinnedFile::Held, which the header names, holds one.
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

std::expected<void, OsError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                          FileReaders readers) {
  std::string name(1, '.');
  name.append(path.filename().string()).append(".partial-XXXXXX");
  std::string temporary = (path.parent_path() / name).string();
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));  // the owner's alone
  if (file.get() < 0) return std::unexpected(os_error(errno));
  std::expected<void, OsError> done;
  if (readers == FileReaders::everyone && ::fchmod(file.get(), 0644) != 0)
    done = std::unexpected(os_error(errno));
  if (done) done = fill_and_close(file, bytes);
  if (done && ::rename(temporary.c_str(), path.c_str()) != 0)
    done = std::unexpected(os_error(errno));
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

// Non-blocking when only a regular file will do, so that opening a FIFO
// swapped in meanwhile doesn't wait for a writer.
int open_flags(const ReadLimits& limits) {
  if (limits.regular_file_only) return O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  return O_RDONLY | O_CLOEXEC;
}

// Decided on the opened file: whether the limits refuse it before any byte is read.
std::expected<std::optional<FeedEnd>, OsError> refusal(int fd, const ReadLimits& limits) {
  if (!limits.regular_file_only) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(info.st_mode)) return FeedEnd::not_regular_file;
  if (static_cast<std::uint64_t>(info.st_size) > limits.max_bytes)
    return FeedEnd::longer_than_limit;
  return std::nullopt;
}

}  // namespace

namespace {

std::expected<FeedEnd, OsError> feed_descriptor(
    int fd, const ReadLimits& limits, const std::function<void(std::string_view)>& consume) {
  const auto refused = refusal(fd, limits);
  if (!refused) return std::unexpected(refused.error());
  if (const std::optional<FeedEnd>& end = *refused; end.has_value()) return *end;
  std::uint64_t total = 0;
  char piece[kReadPiece];
  while (total <= limits.max_bytes) {
    // Up to one byte past the limit, to tell a file that grew. A folder reads as EISDIR.
    const std::uint64_t room =
        std::min<std::uint64_t>(limits.max_bytes - total, sizeof piece - 1) + 1;
    const ssize_t got = ::read(fd, piece, static_cast<std::size_t>(room));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(os_error(errno));
    if (got == 0) return FeedEnd::whole;
    total += static_cast<std::uint64_t>(got);
    if (total > limits.max_bytes) return FeedEnd::longer_than_limit;
    consume(std::string_view(piece, static_cast<std::size_t>(got)));
  }
  return FeedEnd::longer_than_limit;
}

// Seals that leave the memory file's bytes as they are for good: no write,
// no change of size, no seal taken off.
constexpr int kFixedForGood = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

}  // namespace

std::expected<FeedEnd, OsError> feed_file(const std::filesystem::path& path,
                                          const ReadLimits& limits,
                                          const std::function<void(std::string_view)>& consume) {
  if (limits.regular_file_only && !names_a_regular_file(path)) return FeedEnd::not_regular_file;
  const FileDescriptor file(::open(path.c_str(), open_flags(limits)));
  if (file.get() < 0) return std::unexpected(os_error(errno));
  return feed_descriptor(file.get(), limits, consume);
}

// The sealed copy; the staged file itself is closed as soon as it is read.
struct PinnedFile::Held {
  explicit Held(int fd) : copy(fd), path("/proc/self/fd/" + std::to_string(fd)) {}
  FileDescriptor copy;
  std::filesystem::path path;
};

const std::filesystem::path& PinnedFile::path() const { return held_->path; }

std::uintptr_t PinnedFile::native_handle() const {
  return static_cast<std::uintptr_t>(held_->copy.get());
}

// The started program holds its own descriptor on the copy.
void PinnedFile::keep_for(std::chrono::seconds /*bound*/) const {}

std::expected<PinnedRead, OsError> pin_file(const std::filesystem::path& path,
                                            const ReadLimits& limits,
                                            const std::function<void(std::string_view)>& consume) {
  if (limits.regular_file_only && !names_a_regular_file(path))
    return PinnedRead{.end = FeedEnd::not_regular_file, .file = std::nullopt};
  auto held = std::make_shared<PinnedFile::Held>(
      ::memfd_create("orvan-staged", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (held->copy.get() < 0) return std::unexpected(os_error(errno));
  std::expected<FeedEnd, OsError> end = FeedEnd::whole;
  std::expected<void, OsError> copied;
  {
    const FileDescriptor file(::open(path.c_str(), open_flags(limits)));
    if (file.get() < 0) return std::unexpected(os_error(errno));
    // Only bytes that are in the copy are handed on.
    end = feed_descriptor(file.get(), limits, [&](std::string_view piece) {
      if (copied) copied = write_all(held->copy.get(), piece);
      if (copied) consume(piece);
    });
  }
  if (!end) return std::unexpected(end.error());
  if (!copied) return std::unexpected(copied.error());
  if (*end != FeedEnd::whole) return PinnedRead{.end = *end, .file = std::nullopt};
  if (::fcntl(held->copy.get(), F_ADD_SEALS, kFixedForGood) != 0)
    return std::unexpected(os_error(errno));
  return PinnedRead{.end = FeedEnd::whole, .file = PinnedFile(std::move(held))};
}

}  // namespace orvan::os
