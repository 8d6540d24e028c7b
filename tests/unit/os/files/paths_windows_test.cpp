#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "os/environment.hpp"
#include "os/files/paths.hpp"

namespace orvan::os {
namespace {

namespace fs = std::filesystem;

// Folder names as Windows compares them: ignoring case and a trailing backslash.
bool same_folder(const fs::path& a, const std::string& b) {
  std::wstring left = a.wstring(), right = fs::u8path(b).wstring();
  for (auto* text : {&left, &right}) {
    if (text->size() > 3 && text->ends_with(L'\\')) text->pop_back();
  }
  return CompareStringOrdinal(left.c_str(), -1, right.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The known folders are the profile's: they exist, are absolute and are the
// folders the profile's own variables name.
TEST(Win32Paths, LocalAppDataIsTheProfilesFolder) {
  auto folder = local_app_data_folder();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_TRUE(folder->is_absolute()) << folder->string();
  EXPECT_TRUE(fs::is_directory(*folder)) << folder->string();
  if (auto named = system_environment().variable("LOCALAPPDATA")) {
    EXPECT_TRUE(same_folder(*folder, *named)) << *named;
  }
}

TEST(Win32Paths, TempFolderIsTheOneTmpNames) {
  auto folder = temp_folder();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_FALSE(folder->wstring().ends_with(L'\\')) << folder->string();
  EXPECT_TRUE(folder->is_absolute()) << folder->string();
  EXPECT_TRUE(fs::is_directory(*folder)) << folder->string();
  auto named = system_environment().variable("TMP");
  if (!named) named = system_environment().variable("TEMP");
  if (named) {
    EXPECT_TRUE(same_folder(*folder, *named)) << *named;
  }
}

}  // namespace
}  // namespace orvan::os
