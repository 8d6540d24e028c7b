// Whole-file reads and writes on the real file system, in a private folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/files/file_reader.hpp"
#include "os/files/replace_file.hpp"

namespace orvan::os {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder named after it, so tests of this fixture don't meet each other's files.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("orvan-files-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that ended before TearDown may have left its folder behind, and old entries would
    // upset the checks of what a test leaves. Removing a path that doesn't exist is no error.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Sorted because a directory iterator promises no order. It lists the top level only, which is
  // where a temporary file left beside the target would show up.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Binary mode keeps \r\n as it is on Windows. A file that can't be opened reads as an empty
  // string, so this helper can't tell a missing file from an empty one.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
};

TEST_F(FilesTest, ReplaceWritesANewFileAndLeavesNothingElse) {
  // The length is given because the text holds a NUL: without it the string would end after
  // "setup".
  const std::string bytes("setup\0bytes\r\n", 13);
  ASSERT_TRUE(replace_file(folder_ / "setup.exe", bytes));
  EXPECT_EQ(read(folder_ / "setup.exe"), bytes);
  EXPECT_EQ(entries(), std::vector<std::string>{"setup.exe"});
}

TEST_F(FilesTest, ReplaceOverwritesAnEarlierFileWhole) {
  // The old content is much longer than the new, so writing over it in place without truncating
  // would leave a tail of 'o'.
  std::ofstream(folder_ / "setup.exe", std::ios::binary) << std::string(5000, 'o');
  ASSERT_TRUE(replace_file(folder_ / "setup.exe", "new"));
  EXPECT_EQ(read(folder_ / "setup.exe"), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"setup.exe"});
}

TEST_F(FilesTest, ReplaceIntoAMissingFolderGivesTheSystemTextAndCreatesNothing) {
  auto written = replace_file(folder_ / "missing" / "setup.exe", "x");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().code, 0);  // "not found": 2 here, "path not found" (3) on Windows
  // The expected ending is built from the reported code, so the check holds whatever number the
  // platform gives.
  EXPECT_TRUE(
      written.error().text.ends_with(" (os error " + std::to_string(written.error().code) + ")"))
      << written.error().text;
  EXPECT_TRUE(entries().empty());
}

TEST_F(FilesTest, ReplaceBelowAPlainFileFailsAndLeavesThatFile) {
  // A plain file takes the place of the parent folder, so the target path can't be resolved.
  std::ofstream(folder_ / "updates") << "in the way";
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
  // Only the blocking folder remains: neither the temporary file nor a part of the 100,000 bytes
  // stays next to it.
  EXPECT_EQ(entries(), std::vector<std::string>{"setup.exe"});
  EXPECT_TRUE(fs::is_directory(folder_ / "setup.exe" / "inside"));
}

// What a read hands over, and how it ended.
struct Fed {
  // An OsError means the system failed; a FeedEnd tells how a read without such a failure ended,
  // which includes refusals.
  std::expected<FeedEnd, OsError> end;
  std::string bytes;
};

Fed feed(const fs::path& path, const ReadLimits& limits) {
  // The first value is only a placeholder, replaced by what feed_file returns. Pieces are copied
  // into bytes as they come, so a read that stops early still shows what it handed over.
  Fed fed{FeedEnd::whole, {}};
  fed.end = feed_file(path, limits, [&](std::string_view piece) { fed.bytes.append(piece); });
  return fed;
}

// A bounded read of a regular file only.
Fed feed(const fs::path& path, std::uint64_t limit) {
  return feed(path, ReadLimits{.max_bytes = limit, .regular_file_only = true});
}

TEST_F(FilesTest, ReadGivesTheBytesOrTheSystemError) {
  // Long enough to arrive in more than one piece. Where char is signed, 0xFF equals EOF once
  // widened to int, so a reader that mixed them up would stop at the first byte.
  const std::string bytes(200'000, '\xff');
  std::ofstream(folder_ / "f", std::ios::binary) << bytes;
  const Fed whole = feed(folder_ / "f", ReadLimits{});
  ASSERT_TRUE(whole.end) << whole.end.error().text;
  EXPECT_EQ(*whole.end, FeedEnd::whole);
  EXPECT_EQ(whole.bytes, bytes);

  const Fed missing = feed(folder_ / "gone", ReadLimits{});
  ASSERT_FALSE(missing.end);
  // Code 2 means "file not found" on both POSIX systems and Windows, so the number can be fixed
  // here.
  EXPECT_EQ(missing.end.error().code, 2);
  EXPECT_TRUE(missing.end.error().text.ends_with(" (os error 2)")) << missing.end.error().text;
  // Without regular_file_only a folder ends in a system error; with it, the read reports
  // FeedEnd::not_regular_file instead.
  EXPECT_FALSE(feed(folder_, ReadLimits{}).end);  // a folder is not a file
}

TEST_F(FilesTest, AFeedReadsAWholeFileUpToItsLimitAndNoFurther) {
  struct Case {
    std::size_t file_bytes;
    std::uint64_t limit;
    FeedEnd end;
  };
  // The limit is inclusive: 200,000 bytes under a limit of 200,000 are whole, one byte more is
  // not. A limit of 0 still lets an empty file through as whole.
  const Case cases[] = {
      {0, 0, FeedEnd::whole},
      {200'000, 200'000, FeedEnd::whole},  // more than one piece, exactly the limit
      {200'000, 1'000'000, FeedEnd::whole},
      {200'001, 200'000, FeedEnd::longer_than_limit},
      {1, 0, FeedEnd::longer_than_limit},
  };
  for (const Case& c : cases) {
    const std::string bytes(c.file_bytes, 'x');
    std::ofstream(folder_ / "f", std::ios::binary | std::ios::trunc) << bytes;
    const Fed fed = feed(folder_ / "f", c.limit);
    ASSERT_TRUE(fed.end) << fed.end.error().text;
    EXPECT_EQ(*fed.end, c.end) << c.file_bytes << " bytes, limit " << c.limit;
    if (c.end == FeedEnd::whole) {
      EXPECT_EQ(fed.bytes, bytes);
    }
    // For a file that is too long, the test leaves open how many bytes come before the refusal; it
    // only caps them.
    EXPECT_LE(fed.bytes.size(), c.limit);  // nothing past the limit reaches the caller
  }
}

TEST_F(FilesTest, AFeedRefusesAFolderAndGivesTheSystemErrorForAMissingFile) {
  const Fed folder = feed(folder_, 1 << 20);
  // Refusing a folder is an outcome, not a system error, so the expected holds a value.
  ASSERT_TRUE(folder.end);
  EXPECT_EQ(*folder.end, FeedEnd::not_regular_file);
  EXPECT_EQ(folder.bytes, "");

  const Fed missing = feed(folder_ / "gone", 1 << 20);
  ASSERT_FALSE(missing.end);
  EXPECT_EQ(missing.end.error().code, 2);
  EXPECT_TRUE(missing.end.error().text.ends_with(" (os error 2)")) << missing.end.error().text;
}

TEST_F(FilesTest, ARegularFileReadIsBoundedAndRefusesAFolder) {
  std::ofstream(folder_ / "f", std::ios::binary) << "abc";
  // "abc" fits a limit of 3 exactly. With a limit of 2 the result is nothing at all, not the
  // prefix "ab", so a caller can't mistake a cut file for a whole one.
  EXPECT_EQ(read_file(folder_ / "f", ReadLimits{.max_bytes = 3, .regular_file_only = true}), "abc");
  EXPECT_EQ(read_file(folder_ / "f", ReadLimits{.max_bytes = 2, .regular_file_only = true}),
            std::nullopt);
  EXPECT_EQ(read_file(folder_, ReadLimits{.max_bytes = 1 << 20, .regular_file_only = true}),
            std::nullopt);
}

}  // namespace
}  // namespace orvan::os
