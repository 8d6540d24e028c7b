#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "inventory/installed.hpp"
#include "os/files/files.hpp"
#include "os/registry/reg_file_registry.hpp"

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

// A profile whose NTUSER.reg is a folder: the Uninstall key can't be opened.
class ProfileWithFolderForRegistry : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    fs::create_directories(root_ / "NTUSER.reg");
  }
  struct Profile final : os::Environment {
    std::string folder;
    std::optional<std::string> variable(std::string_view name) const override {
      if (name == "USERPROFILE") return folder;
      return std::nullopt;
    }
  };
};

TEST_F(ProfileWithFolderForRegistry, TheBrowserReadsAsNotInstalled) {
  Profile profile;
  profile.folder = root_.string();
  const os::ProfileRegFileRegistry registry(profile, os::system_files());
  const InstalledApp browser = detect_browser(ProbeSources{registry, profile, os::system_files()});
  EXPECT_FALSE(browser.installed);
  EXPECT_EQ(browser.version, std::nullopt);
  EXPECT_EQ(browser.path, std::nullopt);
}

}  // namespace
}  // namespace orvan
