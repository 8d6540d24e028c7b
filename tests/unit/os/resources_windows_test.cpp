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
  // Empty when the program isn't part of this build, and its tests are then skipped.
  std::filesystem::path path;
  std::wstring description;  // as this (test) build describes the program
  std::wstring file_name;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class ProgramResources : public ::testing::TestWithParam<Program> {
 protected:
  // Loads the whole version block into info_, which text() and the fixed-info check read from. A
  // skip or a fatal failure here keeps the test body from running, so the tests find it filled.
  void SetUp() override {
    if (GetParam().path.empty()) GTEST_SKIP() << GetParam().name << " is not built here";
    const std::wstring file = GetParam().path.wstring();
    DWORD ignored = 0;
    // Zero is how this call reports failure, be it a missing file or one without version
    // information.
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information in " << GetParam().path;
    info_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info_.data()));
  }

  std::wstring text(const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    // Names one string table by its language and code page. Strings stored under another table
    // come back as <missing>.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(info_.data(), query.c_str(), &value, &length) || length == 0)
      return L"<missing>";
    // value points into info_ and is copied out. For strings the length counts characters with the
    // closing NUL, hence the minus one, and the check for 0 above keeps that from wrapping round
    // to a huge length.
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
  }

  std::vector<BYTE> info_;
};

TEST_P(ProgramResources, NameTheProgramTheProductAndItsVersion) {
  EXPECT_EQ(text(L"FileDescription"), GetParam().description);
  EXPECT_EQ(text(L"InternalName"), GetParam().file_name);
  EXPECT_EQ(text(L"OriginalFilename"), GetParam().file_name + L".exe");
  EXPECT_EQ(text(L"ProductName"), L"Orvan Shell");
  EXPECT_EQ(text(L"FileVersion"), L"0.1.0");
  EXPECT_EQ(text(L"ProductVersion"), L"0.1.0");
  EXPECT_FALSE(text(L"CompanyName").empty());
  // text() gives <missing>, which isn't empty, for a string that isn't there, so the check above
  // alone would let it pass.
  EXPECT_NE(text(L"CompanyName"), L"<missing>");
  EXPECT_TRUE(text(L"LegalCopyright").starts_with(L"Copyright (c) ")) << text(L"LegalCopyright");
  // A build that isn't a release says so wherever Explorer shows the details.
  EXPECT_TRUE(text(L"Comments").starts_with(L"Test build, not for users: ")) << text(L"Comments");

  void* value = nullptr;
  UINT length = 0;
  // A lone backslash asks for the fixed, binary part of the block, whose length is in bytes.
  ASSERT_TRUE(VerQueryValueW(info_.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
  // MAKELONG takes the low word first, so the minor number 1 comes before the major number 0.
  EXPECT_EQ(fixed.dwFileVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed.dwFileVersionLS, MAKELONG(0, 0));  // .0.0
  EXPECT_EQ(fixed.dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed.dwProductVersionLS, MAKELONG(0, 0));
}

TEST_P(ProgramResources, CarryTheIcon) {
  using OwnedModule = os::Win32Owned<HMODULE, FreeLibrary>;
  // Maps the file as data only: none of the program's code runs, and its imports aren't loaded.
  // The owner frees the module at the end of the scope.
  const OwnedModule module(
      LoadLibraryExW(GetParam().path.wstring().c_str(), nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
}

// The paths come from macros the build sets. The short names serve as test names, which is why
// they use underscores and the file names hyphens.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramResources,
    ::testing::Values(
        Program{"orvan_invoke", ORVAN_INVOKE_PROGRAM,
                L"Orvan Shell command handler without a window (test build)", L"orvan-invoke"},
        Program{"orvan_sign", ORVAN_SIGN_PROGRAM, L"Orvan Shell release signing tool (test build)",
                L"orvan-sign"},
        Program{"orvan_shell", ORVAN_SHELL_PROGRAM, L"Orvan Shell (test build)", L"orvan-shell"}),
    [](const auto& info) { return info.param.name; });

// The window program's manifest as Windows reads it; empty when it has none.
std::string window_manifest(const std::filesystem::path& program) {
  using OwnedModule = os::Win32Owned<HMODULE, FreeLibrary>;
  const OwnedModule module(
      LoadLibraryExW(program.wstring().c_str(), nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (module == nullptr) return {};
  // For a program, Windows takes the manifest from the resource with ID 1.
  HRSRC found = FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
  if (found == nullptr) return {};
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module.get(), found)));
  if (bytes == nullptr) return {};
  // The resource isn't NUL-terminated, so its size has to be given. The copy is made while the
  // module is still loaded, as the bytes go away with it.
  return std::string(bytes, SizeofResource(module.get(), found));
}

// The window program's manifest: per-monitor DPI awareness and Windows 10/11.
TEST(WindowProgramManifest, AsksForPerMonitorDpiAndNamesWindows10And11) {
  const std::filesystem::path program = ORVAN_SHELL_PROGRAM;
  if (program.empty()) GTEST_SKIP() << "the window program is not built here";
  const std::string manifest = window_manifest(program);
  ASSERT_FALSE(manifest.empty());
  // An exact text search: the same setting with other quotes or spacing in the manifest would fail
  // here.
  EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                          "WindowsSettings\">PerMonitorV2</dpiAwareness>"),
            std::string::npos);
  EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
            std::string::npos);
}

// The manifest's assembly version is the file version, all four parts.
TEST(WindowProgramManifest, CarriesTheFileVersion) {
  const std::filesystem::path program = ORVAN_SHELL_PROGRAM;
  if (program.empty()) GTEST_SKIP() << "the window program is not built here";
  DWORD ignored = 0;
  // If the size call fails it gives 0 and the vector is empty, which the next check catches before
  // the block is read.
  std::vector<BYTE> info(GetFileVersionInfoSizeW(program.wstring().c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(program.wstring().c_str(), 0, static_cast<DWORD>(info.size()),
                                  info.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
  const std::string version = std::to_string(HIWORD(fixed.dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed.dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed.dwFileVersionLS)) + "." +
                              std::to_string(LOWORD(fixed.dwFileVersionLS));
  const std::string manifest = window_manifest(program);
  // The name and the version must stand side by side in this order, so the match can't come from
  // another element's version.
  EXPECT_NE(manifest.find("name=\"Orvan.OrvanShell\" version=\"" + version + "\""),
            std::string::npos)
      << "file version " << version << ", manifest:\n"
      << manifest;
}

}  // namespace
}  // namespace orvan
