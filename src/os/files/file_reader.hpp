#pragma once
// The one reader of files: bounded, regular files only where asked, never
// waiting on a FIFO.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "os/os_error.hpp"

namespace orvan::os {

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

// The whole file, byte for byte, read by feed_file within `limits`; nothing
// when it can't be opened or read, or the limits refuse it. Never throws.
std::optional<std::string> read_file(const std::filesystem::path& path,
                                     const ReadLimits& limits = {});

}  // namespace orvan::os
