#pragma once
// A GoogleTest fixture that gives each test an empty folder of its own under
// the system's temporary folder, removed with everything in it afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orvan::test {

class TempFolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    root_ = std::filesystem::temp_directory_path() /
            ("orvan-files-" + std::to_string(run.random_seed()) + "-" +
             run.current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
};

}  // namespace orvan::test
