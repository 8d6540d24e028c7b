#pragma once
// A GoogleTest fixture that gives each test an empty folder of its own under
// the system's temporary folder, removed with everything in it afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/tool_run.hpp"

namespace orvan::test {

class TempFolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    // The process and the whole test name: CTest runs the cases of every
    // program side by side, each in its own process.
    std::string name =
        "orvan-test-" + process_tag() + "-" + test.test_suite_name() + "-" + test.name();
    for (char& c : name)
      if (c == '/') c = '-';  // parameterised names hold slashes
    root_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Writes `text` as the file `name` in the folder; its path.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(root_ / name, std::ios::binary) << text;
    return (root_ / name).string();
  }

  std::filesystem::path root_;
};

}  // namespace orvan::test
