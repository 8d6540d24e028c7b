// The version information and icon the Windows programs carry, read back the
// way Explorer reads them.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "os/win32_owned.hpp"

namespace orvan {
namespace {

struct Program {
  std::string name;
  std::filesystem::path path;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class ProgramResources : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    if (GetParam().path.empty()) GTEST_SKIP() << GetParam().name << " is not built here";
    const std::wstring file = GetParam().path.wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information in " << GetParam().path;
    info_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info_.data()));
  }

  std::wstring text(const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(info_.data(), query.c_str(), &value, &length) || length == 0)
      return L"<missing>";
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
  }

  std::vector<BYTE> info_;
};

TEST_P(ProgramResources, NameTheProductAndItsVersion) {
  EXPECT_EQ(text(L"FileDescription"), L"Orvan Shell");
  EXPECT_EQ(text(L"ProductName"), L"Orvan Shell");
  EXPECT_EQ(text(L"FileVersion"), L"0.1.0");
  EXPECT_EQ(text(L"ProductVersion"), L"0.1.0");
  EXPECT_FALSE(text(L"CompanyName").empty());
  EXPECT_NE(text(L"CompanyName"), L"<missing>");

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info_.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed.dwFileVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed.dwFileVersionLS, MAKELONG(0, 0));  // .0.0
  EXPECT_EQ(fixed.dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed.dwProductVersionLS, MAKELONG(0, 0));
}

TEST_P(ProgramResources, CarryTheIcon) {
  using OwnedModule = os::Win32Owned<HMODULE, FreeLibrary>;
  const OwnedModule module(
      LoadLibraryExW(GetParam().path.wstring().c_str(), nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramResources,
                         ::testing::Values(Program{"orvan_invoke", ORVAN_INVOKE_PROGRAM},
                                           Program{"orvan_sign", ORVAN_SIGN_PROGRAM},
                                           Program{"orvan_shell", ORVAN_SHELL_PROGRAM}),
                         [](const auto& info) { return info.param.name; });

// The window program's manifest: per-monitor DPI awareness and Windows 10/11.
TEST(WindowProgramManifest, AsksForPerMonitorDpiAndNamesWindows10And11) {
  const std::filesystem::path program = ORVAN_SHELL_PROGRAM;
  if (program.empty()) GTEST_SKIP() << "the window program is not built here";
  using OwnedModule = os::Win32Owned<HMODULE, FreeLibrary>;
  const OwnedModule module(
      LoadLibraryExW(program.wstring().c_str(), nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_NE(module, nullptr);
  HRSRC found = FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module.get(), found)));
  ASSERT_NE(bytes, nullptr);
  const std::string manifest(bytes, SizeofResource(module.get(), found));
  EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                          "WindowsSettings\">PerMonitorV2</dpiAwareness>"),
            std::string::npos);
  EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
            std::string::npos);
}

}  // namespace
}  // namespace orvan
