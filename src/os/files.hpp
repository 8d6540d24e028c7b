#pragma once
// The few file-system questions the probes ask.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace orvan::os {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // True for an existing regular file, links followed; false for anything
  // else, a directory or a missing file included.
  virtual bool is_regular_file(const std::filesystem::path& path) const = 0;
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
};

// The real file system.
const FileSystem& system_files();

// The whole file, byte for byte; nothing when it can't be opened or read
// (a folder included). Never throws.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The whole file when the opened file is a regular file of at most max_bytes
// (links followed); nothing otherwise. Never blocks on a FIFO, never throws.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes);

}  // namespace orvan::os
