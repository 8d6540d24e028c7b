#include "os/files/files.hpp"

#include "os/files/file_reader.hpp"
#include "os/files/pinned_file.hpp"
#include "os/files/replace_file.hpp"
#include "os/process/reap_posix.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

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
  // Hands the descriptor on, no longer closed here.
  int release() { return std::exchange(fd_, -1); }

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

// A process of its own that holds the sealed copy, so that the copy's path
// stays valid for a program the opener starts without the descriptor (a
// handler started over D-Bus, or by a launcher that closes what it doesn't
// know), and also after this process has ended (the shell ends right after
// starting its own installer). It is forked and touches nothing but system
// calls: it keeps the copy's descriptor and the read end of a pipe, and ends
// once the pipe's write end closes, or, after a linger request came through
// the pipe (keep_for), once that bound has passed. Outside the anonymous
// namespace because PinnedFile::Held holds one.
class Holder {
 public:
  Holder(int copy, pid_t pid, int linger) : copy_(copy), pid_(pid), linger_(linger) {}
  ~Holder() {
    if (linger_ >= 0) ::close(linger_);
    if (pid_ > 0) reap_in_background(pid_);  // it may linger long after this one
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  std::filesystem::path path() const {
    return "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(copy_);
  }
  void linger(std::chrono::seconds bound) const {
    const auto seconds = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(bound.count(), 0, std::numeric_limits<std::uint32_t>::max()));
    while (::write(linger_, &seconds, sizeof seconds) < 0 && errno == EINTR) {
    }
  }

 private:
  int copy_;
  pid_t pid_;
  int linger_;
};

namespace {

// Closes every descriptor from `first` to `last`, when there are any.
void close_between(int first, int last) {
  if (first <= last) ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0);
}

// What the forked holder runs: async-signal-safe calls only.
[[noreturn]] void hold(int copy, int request) {
  ::setsid();
  // Nothing but the copy and the pipe stays open: no standard stream that a
  // caller waits on, no other descriptor of the parent's.
  const int low = std::min(copy, request);
  const int high = std::max(copy, request);
  close_between(0, low - 1);
  close_between(low + 1, high - 1);
  close_between(high + 1, std::numeric_limits<int>::max());
  std::uint32_t seconds = 0;
  ssize_t got = 0;
  while ((got = ::read(request, &seconds, sizeof seconds)) < 0 && errno == EINTR) {
  }
  if (got == sizeof seconds) {
    timespec rest{.tv_sec = static_cast<time_t>(seconds), .tv_nsec = 0};
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }
  ::_exit(0);
}

std::expected<std::unique_ptr<Holder>, OsError> start_holder(int copy) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  const pid_t pid = ::fork();
  if (pid == 0) hold(copy, pipe[0]);
  const int error = errno;
  ::close(pipe[0]);
  if (pid < 0) {
    ::close(pipe[1]);
    return std::unexpected(os_error(error));
  }
  return std::make_unique<Holder>(copy, pid, pipe[1]);
}

}  // namespace

// The sealed copy, read-only, and the process that keeps it reachable; the
// staged file itself is closed as soon as it is read.
struct PinnedFile::Held {
  Held(int fd, std::unique_ptr<Holder> holder)
      : copy(fd), holder(std::move(holder)), path(this->holder->path()) {}
  FileDescriptor copy;
  std::unique_ptr<Holder> holder;
  std::filesystem::path path;
};

const std::filesystem::path& PinnedFile::path() const { return held_->path; }

std::uintptr_t PinnedFile::native_handle() const {
  return static_cast<std::uintptr_t>(held_->copy.get());
}

void PinnedFile::keep_for(std::chrono::seconds bound) const { held_->holder->linger(bound); }

namespace {

// Copies the file into the memory file, unread by anyone: what the caller
// is given is read back only once the copy is sealed.
std::expected<FeedEnd, OsError> copy_into(const std::filesystem::path& path,
                                          const ReadLimits& limits, int copy) {
  const FileDescriptor file(::open(path.c_str(), open_flags(limits)));
  if (file.get() < 0) return std::unexpected(os_error(errno));
  std::expected<void, OsError> copied;
  const auto end = feed_descriptor(file.get(), limits, [&](std::string_view piece) {
    if (copied) copied = write_all(copy, piece);
  });
  if (!copied) return std::unexpected(copied.error());
  return end;
}

// Seals the copy for good and trades its writable descriptor for a read-only
// one. Until the seals hold, any process of the user's may have opened the
// copy through /proc for writing; its writes fail from here on, and a
// writable mapping makes the seal fail instead.
std::expected<int, OsError> seal(int writable) {
  if (::fcntl(writable, F_ADD_SEALS, kFixedForGood) != 0) return std::unexpected(os_error(errno));
  const int seals = ::fcntl(writable, F_GET_SEALS);
  if (seals < 0) return std::unexpected(os_error(errno));
  if ((seals & kFixedForGood) != kFixedForGood) return std::unexpected(os_error(EPERM));
  const std::string self = "/proc/self/fd/" + std::to_string(writable);
  const int readable = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (readable < 0) return std::unexpected(os_error(errno));
  return readable;
}

}  // namespace

std::expected<PinnedRead, OsError> pin_file(const std::filesystem::path& path,
                                            const ReadLimits& limits,
                                            const std::function<void(std::string_view)>& consume) {
  if (limits.regular_file_only && !names_a_regular_file(path))
    return PinnedRead{.end = FeedEnd::not_regular_file, .file = std::nullopt};
  FileDescriptor writable(::memfd_create("orvan-staged", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (writable.get() < 0) return std::unexpected(os_error(errno));
  const auto copied = copy_into(path, limits, writable.get());
  if (!copied) return std::unexpected(copied.error());
  if (*copied != FeedEnd::whole) return PinnedRead{.end = *copied, .file = std::nullopt};
  const auto sealed = seal(writable.get());
  if (!sealed) return std::unexpected(sealed.error());
  writable.close_now();
  FileDescriptor copy(*sealed);
  // The caller is given what the sealed copy holds, which nothing changes now.
  const auto end = feed_descriptor(copy.get(), ReadLimits{.max_bytes = limits.max_bytes}, consume);
  if (!end) return std::unexpected(end.error());
  if (*end != FeedEnd::whole) return PinnedRead{.end = *end, .file = std::nullopt};
  auto holder = start_holder(copy.get());
  if (!holder) return std::unexpected(holder.error());
  return PinnedRead{.end = FeedEnd::whole,
                    .file = PinnedFile(std::make_shared<const PinnedFile::Held>(
                        copy.release(), std::move(*holder)))};
}

}  // namespace orvan::os
