/*
 * Checks that detect_browser reports no installation, version or path when a folder stands where
 * the profile's registry file belongs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "inventory/browser_probe.hpp"
#include "os/files/files.hpp"
#include "os/registry/reg_file_registry.hpp"
#include "support/temp_folder_fixture.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;

// A profile whose NTUSER.reg is a folder: the Uninstall key can't be opened.
class ProfileWithFolderForRegistry : public test::TempFolderFixture {
 protected:
  void SetUp() override {
    TempFolderFixture::SetUp();
    fs::create_directories(root_ / "NTUSER.reg");
  }
  struct Profile final : os::Environment {
    std::string folder;
    std::optional<std::string> variable(std::string_view name) const override {
      // Other names read as unset, so nothing from the machine that runs the test can lead the
      // probe to a browser.
      if (name == "USERPROFILE") return folder;
      return std::nullopt;
    }
  };
};

TEST_F(ProfileWithFolderForRegistry, TheBrowserReadsAsNotInstalled) {
  Profile profile;
  profile.folder = root_.string();
  // The registry and the probe get the same profile, so USERPROFILE means root_ to both.
  const os::ProfileRegFileRegistry registry(profile, os::system_files());
  const InstalledApp browser = detect_browser(ProbeSources{registry, profile, os::system_files()});
  EXPECT_FALSE(browser.installed);
  EXPECT_EQ(browser.version, std::nullopt);
  EXPECT_EQ(browser.path, std::nullopt);
}

}  // namespace
}  // namespace orvan
