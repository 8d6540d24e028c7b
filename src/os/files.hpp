#pragma once
// The few file-system questions the probes ask.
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
};

// The real file system.
const FileSystem& system_files();

// The whole file, byte for byte; nothing when it can't be opened or read
// (a folder included). Never throws.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace orvan::os
