// The browser probe against Wine's real registry: each .reg fixture of the
// stand-in's tests is imported with `regedit /S`, and the probe must answer
// exactly as it does over the stand-in reading the same file as NTUSER.reg.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inventory/browser_probe.hpp"
#include "os/files/files.hpp"
#include "os/registry/reg_file_registry.hpp"
#include "os/registry/registry.hpp"
#include "os/win32_owned.hpp"
#include "support/inventory_fakes.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using test::FakeEnvironment;
using test::TempFolder;

struct FixtureCase {
  std::string fixture;             // under registry/browser/
  std::vector<std::string> files;  // made under the root; "x/" is a folder
};

const std::string kExe = "orvan-browser.exe";

// Every fixture, with the files its stand-in test puts beside it (links left out:
// Wine can't make them). Left out as well: the fixtures that give strings as
// hex(1) or hex(2) bytes (expand_sz_values, data_without_nul, odd_byte_size,
// unpaired_surrogate_value). Wine 8's regedit reads those bytes as ANSI text,
// so "25,00,50,00,..." is stored as "%" and a NUL; `wine reg query` shows the
// same. What the probe makes of such values is tested over the stand-in.
const std::vector<FixtureCase> kCases = {
    {"no_uninstall_key.reg", {kExe}},
    {"hklm_only.reg", {kExe}},
    {"subkey_name_match.reg", {kExe}},
    {"display_name_match.reg", {kExe}},
    {"display_name_case.reg", {kExe}},
    {"display_name_trailing_blank.reg", {kExe}},
    {"subkey_name_case.reg", {kExe}},
    {"first_match_only.reg", {kExe}},
    {"display_icon_quoted.reg", {kExe}},
    {"display_icon_many_quotes.reg", {kExe}},
    {"icon_index_nonzero.reg", {kExe}},
    {"display_icon_wins.reg", {kExe, "orvan.ico"}},
    {"upper_case_name.reg", {"ORVAN-BROWSER.exe"}},
    {"upper_case_extension.reg", {"orvan-browser.EXE"}},
    {"version_without_executable.reg", {kExe}},
    {"version_only.reg", {kExe}},
    {"dword_version.reg", {kExe}},
    {"install_location_trailing_separator.reg", {kExe}},
    {"install_location_empty.reg", {kExe}},
    {"one_byte_value.reg", {kExe}},
    {"unpaired_surrogate_subkey.reg", {kExe}},
    {"utf16_export.reg", {kExe}},
    {"utf16_stray_last_byte.reg", {kExe}},
    {"utf16_stray_byte_ends_a_value.reg", {kExe}},
    {"executable_links.reg", {kExe + "/"}},
    {"executable_links.reg", {}},
};

// Where the fixtures write; each case starts from none of them.
void remove_imported_keys() {
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Other Vendor");
  RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                 L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvan Browser");
}

// regedit's exit status; -1 when it couldn't be run.
long import_with_regedit(const fs::path& reg_file) {
  std::vector<wchar_t> windows(MAX_PATH);
  const UINT length = GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
  const fs::path regedit = fs::path(std::wstring(windows.data(), length)) / "regedit.exe";
  std::wstring command = L"\"" + regedit.wstring() + L"\" /S \"" + reg_file.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(regedit.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &created))
    return -1;
  const os::OwnedHandle process(created.hProcess);
  const os::OwnedHandle thread(created.hThread);
  if (WaitForSingleObject(process.get(), 60'000) != WAIT_OBJECT_0) return -1;
  DWORD status = 0;
  GetExitCodeProcess(process.get(), &status);
  return static_cast<long>(status);
}

void make_files(const fs::path& root, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (file.ends_with('/')) {
      fs::create_directories(root / file);
    } else {
      test::write_bytes(root / file, "MZ");
    }
  }
}

TEST(BrowserProbeOnWinesRegistry, AnswersAsOverTheStandIn) {
  for (const FixtureCase& c : kCases) {
    SCOPED_TRACE(c.fixture + " with " + std::to_string(c.files.size()) + " file(s)");
    remove_imported_keys();
    TempFolder root;
    make_files(root.path(), c.files);
    const std::string reg_text = test::reg_fixture_with_root("browser/" + c.fixture, root.text());
    test::write_bytes(root.path() / "NTUSER.reg", reg_text);
    const FakeEnvironment environment({{"USERPROFILE", root.text()}});

    const os::ProfileRegFileRegistry stand_in(environment, os::system_files());
    const InstalledApp expected = detect_browser({stand_in, environment, os::system_files()});

    ASSERT_EQ(import_with_regedit(root.path() / "NTUSER.reg"), 0);
    const InstalledApp actual =
        detect_browser({os::system_registry(), environment, os::system_files()});
    remove_imported_keys();

    EXPECT_EQ(actual.installed, expected.installed);
    EXPECT_EQ(actual.version, expected.version);
    EXPECT_EQ(actual.path, expected.path);
  }
}

}  // namespace
}  // namespace orvan
