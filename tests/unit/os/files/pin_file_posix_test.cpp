// The sealed copy that pin_file makes: another process of the user's may
// reach it through /proc while it is made, and whatever it writes must never
// differ from what the caller is given to hash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "os/files/pinned_file.hpp"
#include "support/install_fakes.hpp"

namespace orvan::os {
namespace {

namespace fs = std::filesystem;

// The descriptor of this process's memory copy of a staged file, if any.
std::optional<int> staged_copy_descriptor() {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.native().starts_with("/memfd:orvan-staged"))
      return std::stoi(entry.path().filename().native());
  }
  return std::nullopt;
}

// Another program's bytes written into the copy through its /proc name, as
// any process of the user's can; whether they landed.
bool write_into_copy(int fd, const std::string& bytes) {
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  const int writer = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  if (writer < 0) return false;
  const bool landed =
      ::pwrite(writer, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
  ::close(writer);
  return landed;
}

TEST(PinFile, WhatIsHashedIsWhatTheCopyHoldsThoughAWriterReachesItMeanwhile) {
  test::TempFolder folder("pin-file-writer");
  const fs::path staged = folder.path() / "OrvanNessikNodeSetup.cmd";
  const std::string verified(200'000, 'v');
  test::write_file(staged, verified);

  std::string fed;
  std::optional<bool> landed;
  auto pinned = pin_file(staged, {.max_bytes = verified.size(), .regular_file_only = true},
                         [&](std::string_view piece) {
                           if (!landed) {
                             const auto fd = staged_copy_descriptor();
                             ASSERT_TRUE(fd.has_value()) << "no copy while it is read";
                             landed = write_into_copy(*fd, "@echo planted\r\n");
                           }
                           fed.append(piece);
                         });
  ASSERT_TRUE(pinned) << pinned.error().text;
  ASSERT_TRUE(pinned->file.has_value());
  ASSERT_TRUE(landed.has_value());
  EXPECT_FALSE(*landed) << "the copy took a write while its bytes were handed on";
  // Compared whole, not shown: the texts are long.
  EXPECT_TRUE(fed == verified) << "the caller was given other bytes";
  EXPECT_TRUE(test::read_file(pinned->file->path()) == fed) << "the copy holds other bytes";
}

// The path handed on reaches the copy without this process's descriptor, and
// the copy can't be written through it.
TEST(PinFile, ThePathReachesTheSealedCopyFromAnyProcess) {
  test::TempFolder folder("pin-file-path");
  const fs::path staged = folder.path() / "OrvanShellSetup.exe";
  test::write_file(staged, "verified");
  auto pinned = pin_file(staged, {}, [](std::string_view) {});
  ASSERT_TRUE(pinned && pinned->file);
  const fs::path& path = pinned->file->path();
  EXPECT_FALSE(path.native().starts_with("/proc/self/")) << path;
  EXPECT_EQ(test::read_file(path), "verified");
  const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (writer >= 0) {
    EXPECT_LT(::pwrite(writer, "x", 1, 0), 0);
    ::close(writer);
  }
  EXPECT_EQ(test::read_file(path), "verified");
}

}  // namespace
}  // namespace orvan::os
