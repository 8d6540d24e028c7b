// Whole-file reads and writes on the real file system, in a private folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/files.hpp"

namespace orvan::os {
namespace {

namespace fs = std::filesystem;

// The tests share no state but this folder, made afresh before each one and removed after it.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("orvan-files-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // remove_all accepts a path that does not exist, so the first run passes here too.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Lists one level, sorted because directory iteration has no fixed order. Tests use it to show
  // that a replace left no second file.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Reads independently of the code under test. An unopenable file gives "", the same as an empty
  // one.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
};

TEST_F(FilesTest, ReplaceWritesANewFileAndLeavesNothingElse) {
  // Zero, \r and \n are the bytes a text-mode or C-string write would change or cut; 13 counts
  // them all.
  const std::string bytes("setup\0bytes\r\n", 13);
  ASSERT_TRUE(replace_file(folder_ / "setup.exe", bytes));
  EXPECT_EQ(read(folder_ / "setup.exe"), bytes);
  EXPECT_EQ(entries(), std::vector<std::string>{"setup.exe"});
}

TEST_F(FilesTest, ReplaceOverwritesAnEarlierFileWhole) {
  // 5000 old bytes against 3 new ones: a write that did not drop the old content would leave a
  // tail of 'o'.
  std::ofstream(folder_ / "setup.exe", std::ios::binary) << std::string(5000, 'o');
  ASSERT_TRUE(replace_file(folder_ / "setup.exe", "new"));
  EXPECT_EQ(read(folder_ / "setup.exe"), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"setup.exe"});
}

TEST_F(FilesTest, ReplaceIntoAMissingFolderGivesTheSystemTextAndCreatesNothing) {
  // The parent folder is not created on the way, which the empty listing below confirms.
  auto written = replace_file(folder_ / "missing" / "setup.exe", "x");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().code, 0);  // "not found": 2 here, "path not found" (3) on Windows
  EXPECT_TRUE(written.error().text.ends_with(" (os error " + std::to_string(written.error().code) + ")"))
      << written.error().text;
  EXPECT_TRUE(entries().empty());
}

TEST_F(FilesTest, ReplaceBelowAPlainFileFailsAndLeavesThatFile) {
  std::ofstream(folder_ / "updates") << "in the way";
  // The path runs through a plain file. The replace must fail without touching that file, so its
  // content is read back afterwards.
  auto written = replace_file(folder_ / "updates" / "setup.exe", "x");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().text.ends_with(")")) << written.error().text;
  EXPECT_NE(written.error().text.find(" (os error "), std::string::npos);
  EXPECT_EQ(read(folder_ / "updates"), "in the way");
  EXPECT_EQ(entries(), std::vector<std::string>{"updates"});
}

TEST_F(FilesTest, AReplaceThatCannotCompleteRemovesItsTemporaryFile) {
  // The last step fails: a folder stands where the file would go.
  fs::create_directories(folder_ / "setup.exe" / "inside");
  auto written = replace_file(folder_ / "setup.exe", std::string(100'000, 'b'));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text.find(" (os error "), std::string::npos);
  // The 100'000 bytes must not survive under another name; setup.exe here is still the folder.
  EXPECT_EQ(entries(), std::vector<std::string>{"setup.exe"});
  EXPECT_TRUE(fs::is_directory(folder_ / "setup.exe" / "inside"));
}

TEST_F(FilesTest, ReadGivesTheBytesOrTheSystemError) {
  // 0xFF bytes would show a read that mistakes a byte for an end-of-file mark.
  const std::string bytes(200'000, '\xff');
  std::ofstream(folder_ / "f", std::ios::binary) << bytes;
  EXPECT_EQ(read_file_bytes(folder_ / "f"), bytes);

  auto missing = read_file_bytes(folder_ / "gone");
  ASSERT_FALSE(missing);
  // ENOENT on POSIX and ERROR_FILE_NOT_FOUND on Windows are both 2, so one number serves both.
  EXPECT_EQ(missing.error().code, 2);
  EXPECT_TRUE(missing.error().text.ends_with(" (os error 2)")) << missing.error().text;
  EXPECT_FALSE(read_file_bytes(folder_));  // a folder is not a file
}

}  // namespace
}  // namespace orvan::os
