#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "os/files/files.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("orvan-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

using ReadWholeFile = TempFolder;

TEST_F(ReadWholeFile, GivesEveryByte) {
  const std::string bytes("a\0b\r\n\xFF", 6);
  std::ofstream(root_ / "f", std::ios::binary) << bytes;
  EXPECT_EQ(os::read_file(root_ / "f"), bytes);
  std::ofstream(root_ / "empty", std::ios::binary);
  EXPECT_EQ(os::read_file(root_ / "empty"), "");
}

TEST_F(ReadWholeFile, AFolderOrAMissingFileGivesNothingAndNeverThrows) {
  EXPECT_EQ(os::read_file(root_), std::nullopt);
  EXPECT_EQ(os::read_file(root_ / "missing"), std::nullopt);
  EXPECT_EQ(os::system_files().read_file(root_), std::nullopt);
}

}  // namespace
}  // namespace orvan
