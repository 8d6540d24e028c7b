#pragma once
// The pinned read: the bytes a program is started with are the bytes checked.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "os/files/file_reader.hpp"
#include "os/os_error.hpp"

namespace orvan::os {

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

}  // namespace orvan::os
