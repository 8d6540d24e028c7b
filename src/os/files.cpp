/*
 * Answers file queries from the real file system through one shared, stateless object. The free
 * read_regular_file gathers the pieces that feed_regular_file hands it and returns them only when
 * none was lost.
 */
#include "os/files.hpp"

#include <system_error>

#include "os/os_error.hpp"

namespace orvan::os {
namespace {

class RealFileSystem final : public FileSystem {
 public:
  bool is_regular_file(const std::filesystem::path& path) const override {
    // With an error_code the query reports a failure as false instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
  }

  bool is_directory(const std::filesystem::path& path) const override {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
  }

  std::optional<std::string> read_file(const std::filesystem::path& path) const override {
    return read_whole_file(path);
  }

  std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                               std::size_t max_bytes) const override {
    // Without os:: this would call itself.
    return os::read_regular_file(path, max_bytes);
  }
};

}  // namespace

OsError os_error(long code) { return OsError{code, os_error_text(code)}; }

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  std::string bytes;
  bool complete = true;
  const auto end = feed_regular_file(path, max_bytes, [&](std::string_view piece) {
    try {
      bytes.append(piece);
    } catch (...) {
      // Later pieces may still be appended after a failed one, which would leave a gap in the
      // bytes; the flag makes sure they are discarded.
      complete = false;
    }
  });
  if (!end || *end != FeedEnd::whole || !complete) return std::nullopt;
  return bytes;
}

const FileSystem& system_files() {
  static const RealFileSystem files;
  return files;
}

}  // namespace orvan::os
