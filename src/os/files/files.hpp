#pragma once
// The few file-system questions the probes ask, and the real file system that
// answers them. The one reader of files is in file_reader.hpp, the whole-file
// write in replace_file.hpp, the pinned read in pinned_file.hpp; each
// platform's files_*.cpp implements all four.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace orvan::os
