/*
 * Answers file-system questions from the real disk: type checks go to std::filesystem, reads to
 * feed_file, which applies the limits to the opened file. Both whole-file reads share the free
 * read_file, which gathers the pieces into one string.
 */
#include "os/files/files.hpp"
#include "os/files/file_reader.hpp"

#include <system_error>

namespace orvan::os {
namespace {

class RealFileSystem final : public FileSystem {
 public:
  bool is_regular_file(const std::filesystem::path& path) const override {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
  }

  bool is_directory(const std::filesystem::path& path) const override {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
  }

  std::optional<std::string> read_file(const std::filesystem::path& path) const override {
    // Qualified because the member of the same name hides the free function here.
    return os::read_file(path);
  }

  std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                               std::size_t max_bytes) const override {
    return os::read_file(path, ReadLimits{.max_bytes = max_bytes, .regular_file_only = true});
  }

  bool feed_regular_file(const std::filesystem::path& path,
                         const std::function<void(std::string_view)>& consume) const override {
    // With max_bytes left at its default no size is refused; consume may already have had pieces
    // when this returns false.
    const auto end = feed_file(path, ReadLimits{.regular_file_only = true}, consume);
    return end && *end == FeedEnd::whole;
  }
};

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path, const ReadLimits& limits) {
  std::string bytes;
  bool complete = true;
  const auto end = feed_file(path, limits, [&](std::string_view piece) {
    try {
      bytes.append(piece);
    } catch (...) {
      // Feeding goes on after a failed append, so a later, smaller piece could still fit and leave
      // a gap; the flag discards the whole result.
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
