#pragma once
// The few file-system questions the probes ask.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/os_error.hpp"

namespace orvan::os {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // True for an existing regular file, links followed; false for anything
  // else, a directory or a missing file included.
  virtual bool is_regular_file(const std::filesystem::path& path) const = 0;
  // True for an existing directory, links followed; false for anything else.
  virtual bool is_directory(const std::filesystem::path& path) const = 0;
  // The whole file, byte for byte; nothing when it can't be opened or read.
  virtual std::optional<std::string> read_file(const std::filesystem::path& path) const = 0;
  // The whole file when it is a regular file (links followed) of at most
  // max_bytes; nothing for anything else, without waiting on a FIFO or reading
  // a device. This default suits in-memory stand-ins; the real file system
  // decides on the opened file itself.
  virtual std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                                       std::size_t max_bytes) const {
    if (!is_regular_file(path)) return std::nullopt;
    auto bytes = read_file(path);
    if (!bytes || bytes->size() > max_bytes) return std::nullopt;
    return bytes;
  }
  // Hands the bytes of a regular file (links followed) to `consume` piece by
  // piece, whatever its size, so a caller that keeps only what it needs reads
  // it in bounded memory; false when it isn't a regular file or can't be read
  // to its end. Never waits on a FIFO or reads a device. This default suits
  // in-memory stand-ins: what read_file gives, in one piece.
  virtual bool feed_regular_file(const std::filesystem::path& path,
                                 const std::function<void(std::string_view)>& consume) const {
    if (!is_regular_file(path)) return false;
    const auto bytes = read_file(path);
    if (!bytes) return false;
    consume(*bytes);
    return true;
  }
};

// The real file system.
const FileSystem& system_files();

// Who may read a file that replace_file writes, where the platform's file
// modes say it (POSIX): its owner alone, or everyone (a document a web
// server serves). Elsewhere the file takes its folder's permissions.
enum class FileReaders { owner, everyone };

// Writes `bytes` as the whole file at `path`. They go to a new file beside it
// first, which then replaces `path` in one step: `path` never holds part of
// the bytes, an older file there stays whole until the new one is complete,
// and nothing new is left behind after a failure.
std::expected<void, OsError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                          FileReaders readers = FileReaders::owner);

// How a read of a file came out when nothing failed.
enum class FeedEnd {
  whole,              // every byte was fed, at most the limit
  not_regular_file,   // a FIFO, device, socket or folder: nothing was read
  longer_than_limit,  // the file holds more than the limit; the rest was never read
};

// What a read of a file accepts.
struct ReadLimits {
  // No more than max_bytes + 1 bytes are ever read, and no more than max_bytes fed.
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();
  // Only a regular file, links followed: it is opened without waiting (a FIFO
  // nobody writes doesn't hold the caller) and its type is decided on what
  // was opened. Anything else ends as not_regular_file, unread.
  bool regular_file_only = false;
};

// The one reader of files: hands the bytes of the file at `path` to `consume`
// piece by piece, within `limits`. The system's error when the file can't be
// opened or read (a folder that isn't refused by the limits included).
std::expected<FeedEnd, OsError> feed_file(const std::filesystem::path& path,
                                          const ReadLimits& limits,
                                          const std::function<void(std::string_view)>& consume);

// A file read through one handle that keeps the bytes read from changing
// while it is held, with a path that names exactly those bytes for a program
// started meanwhile. On Windows the file itself, opened without write or
// delete sharing: while it is held nobody can write it, delete it or rename
// anything over it, and its path is its own. Here, where no open can stop
// another of the user's processes, the bytes are copied into a memory file
// that is sealed before anything reads it back, so that nothing can change
// what is then handed on; its path is /proc/PID/fd/N of a small process that
// holds it (for a program the opener starts without the descriptor, and after
// this process has ended), and a started program also inherits descriptor N
// (native_handle, passed on by the launcher).
class PinnedFile {
 public:
  struct Held;  // each platform's own
  explicit PinnedFile(std::shared_ptr<const Held> held) : held_(std::move(held)) {}

  const std::filesystem::path& path() const;
  // The system's handle on the pinned bytes (a descriptor here, a HANDLE on
  // Windows), for the launcher to give a started program its own: here it
  // reaches path() through it; on Windows it keeps the file pinned for as
  // long as that program runs.
  std::uintptr_t native_handle() const;
  // Keeps the bytes fixed (here: reachable by path()) for `bound` more, also
  // after this object is gone, without making the caller wait: for a program
  // that opens the file by its path some time after it was started. Here the
  // holding process stays for the first bound asked for, also after this
  // process has ended.
  void keep_for(std::chrono::seconds bound) const;

 private:
  std::shared_ptr<const Held> held_;
};

struct PinnedRead {
  FeedEnd end = FeedEnd::whole;
  std::optional<PinnedFile> file;  // only when the read was whole
};

// Reads the file at `path` as feed_file does, through a handle that then pins
// the bytes read (PinnedFile). Errors as feed_file's, and the system's error
// when the file can't be opened that way (on Windows a file some program holds
// open for writing).
std::expected<PinnedRead, OsError> pin_file(const std::filesystem::path& path,
                                            const ReadLimits& limits,
                                            const std::function<void(std::string_view)>& consume);

// The whole file, byte for byte, read by feed_file within `limits`; nothing
// when it can't be opened or read, or the limits refuse it. Never throws.
std::optional<std::string> read_file(const std::filesystem::path& path,
                                     const ReadLimits& limits = {});

}  // namespace orvan::os
