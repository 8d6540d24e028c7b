/*
 * Checks how detect_browser finds the Orvan browser: it walks the subkeys of the user's Uninstall
 * key, takes the version from the first entry that matches, and calls the app installed only if
 * the executable that entry leads to is there. The parameterised cases put a .reg fixture and some
 * files into a temporary folder, point USERPROFILE at it and compare the whole answer. The tests
 * after them swap in a registry held in memory and a fixed list of files, to see which keys are
 * opened, which paths are asked for and where the walk stops.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "inventory/browser_probe.hpp"
#include "os/files/path_join.hpp"
#include "os/registry/reg_file.hpp"
#include "os/registry/reg_file_registry.hpp"
#include "support/inventory_fakes.hpp"

namespace orvan {
namespace {

using test::FakeEnvironment;
using test::TempFolder;

// One row of the table below. In those rows a path is expected exactly when the app is installed,
// while a version may be expected either way.
struct BrowserCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits only.
  std::string name;
  // With nullopt no NTUSER.reg is written at all, which is a different case from a file that lacks
  // the Uninstall key.
  std::optional<std::string> fixture;  // under registry/browser/, becomes the profile's NTUSER.reg
  std::vector<std::string> files;  // made under the root: "x/" a folder, "a -> b" a link
  // A matching entry isn't enough. A missing executable, a folder of that name or a dangling link
  // all give false, even where the version is known.
  bool installed;
  // Absent when no entry matches, and also when the matching entry holds a value that can't be
  // taken as text, such as a DWORD. Such a value doesn't spoil the rest of the entry: the
  // executable is still found.
  std::optional<std::string> version;
  // For a link this is the link's own path, not that of its target.
  std::optional<std::string> path;  // %ROOT% and %SEP% stand for the root and the separator
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BrowserCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const BrowserCase& c, std::ostream* out) { *out << c.name; }

// False when the files call for a link and this system can't make one.
bool make_files(const std::filesystem::path& root, const std::vector<std::string>& files) {
  // The trailing slash is tested first, then the arrow; what is left is a plain file.
  for (const std::string& file : files) {
    if (file.ends_with('/')) {
      std::filesystem::create_directories(root / file);
    } else if (const auto arrow = file.find(" -> "); arrow != std::string::npos) {
      // In "orvan-browser.exe -> real-browser.bin" the arrow is found at 17: the first 17
      // characters name the link and the text from 21 on is its target. The target is handed on
      // relative, and nothing here requires it to exist, which the dangling case relies on.
      if (!test::make_symlink(file.substr(arrow + 4), root / file.substr(0, arrow))) return false;
    } else {
      // Two bytes are content enough for the rows that expect an installed app.
      test::write_bytes(root / file, "MZ");
    }
  }
  // Success is returned rather than skipping in here, because GTEST_SKIP leaves only the function
  // it stands in and the test would carry on without its files.
  return true;
}

// With the root C:\T on Windows, "%ROOT%%SEP%a.exe" becomes C:\T\a.exe, while "%ROOT%/a.exe" keeps
// its slash. The test compares paths as text, so the two spellings are different answers.
std::string expand(std::string text, const std::string& root) {
  test::replace_all(text, std::string("%ROOT%"), root);
  test::replace_all(text, std::string("%SEP%"), std::string(1, os::kPathSeparator));
  return text;
}

class BrowserProbe : public ::testing::TestWithParam<BrowserCase> {};

TEST_P(BrowserProbe, ReadsTheFirstMatchingEntry) {
  const BrowserCase& c = GetParam();
  // The fixture and the files are all in place before the registry is built, so it doesn't matter
  // when the registry reads them.
  TempFolder root;
  if (c.fixture)
    test::write_bytes(root.path() / "NTUSER.reg",
                      test::reg_fixture_with_root("browser/" + *c.fixture, root.text()));
  if (!make_files(root.path(), c.files)) GTEST_SKIP() << "this system can't make symbolic links";
  // The only variable set, so the profile can't be taken from the machine that runs the test.
  const FakeEnvironment environment({{"USERPROFILE", root.text()}});
  const os::ProfileRegFileRegistry registry(environment, os::system_files());

  const InstalledApp app = detect_browser({registry, environment, os::system_files()});

  EXPECT_EQ(app.id, "orvan-browser-windows");
  EXPECT_EQ(app.installed, c.installed);
  EXPECT_EQ(app.version, c.version);
  if (c.path) {
    ASSERT_TRUE(app.path.has_value());
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access) the assertion above returns when empty
    EXPECT_EQ(app.path->string(), expand(*c.path, root.text()));
  } else {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access) streamed only on failure, when it has one
    EXPECT_FALSE(app.path.has_value()) << *app.path;
  }
}

// One probe reads and parses the profile's NTUSER.reg once, however many keys it opens.
class CountedFiles final : public os::FileSystem {
 public:
  bool is_regular_file(const std::filesystem::path& path) const override {
    return os::system_files().is_regular_file(path);
  }
  bool is_directory(const std::filesystem::path& path) const override {
    return os::system_files().is_directory(path);
  }
  // Both ways of reading are counted, so changing from one to the other can't hide a second read.
  // The is_ checks above read no contents and aren't counted.
  std::optional<std::string> read_file(const std::filesystem::path& path) const override {
    ++reads;
    return os::system_files().read_file(path);
  }
  std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                               std::size_t max_bytes) const override {
    ++reads;
    return os::system_files().read_regular_file(path, max_bytes);
  }
  // Mutable because the interface's methods are const and still have to count.
  mutable int reads = 0;
};

TEST(BrowserProbeFile, OneProbeReadsTheProfileOnce) {
  TempFolder root;
  test::write_bytes(root.path() / "NTUSER.reg",
                    test::reg_fixture_with_root("browser/first_match_only.reg", root.text()));
  const FakeEnvironment environment({{"USERPROFILE", root.text()}});
  // Given to the registry alone. The probe gets the plain system files, so its look for the
  // executable doesn't add to the count.
  const CountedFiles registry_files;
  const os::ProfileRegFileRegistry registry(environment, registry_files);

  const InstalledApp app = detect_browser({registry, environment, os::system_files()});

  // Shows that the probe really got as far as a matching entry, so the single read below isn't
  // that of a walk that gave up early.
  EXPECT_TRUE(app.version.has_value());
  EXPECT_EQ(registry_files.reads, 1);
}

const std::string kExe = "orvan-browser.exe";
// The slash stays a slash on every system, because expand replaces only the two marks. A row that
// expects the platform's own separator has to write %SEP%.
const std::string kExePath = "%ROOT%/orvan-browser.exe";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BrowserProbe,
    ::testing::Values(
        BrowserCase{"NoRegistryFile", std::nullopt, {kExe}, false, std::nullopt, std::nullopt},
        BrowserCase{
            "NoUninstallKey", "no_uninstall_key.reg", {kExe}, false, std::nullopt, std::nullopt},
        BrowserCase{"MachineWideEntryIsNotRead",
                    "hklm_only.reg",
                    {kExe},
                    false,
                    std::nullopt,
                    std::nullopt},
        BrowserCase{"SubkeyNameMatches", "subkey_name_match.reg", {kExe}, true, "1.4.0", kExePath},
        BrowserCase{"DisplayNameMatches",
                    "display_name_match.reg",
                    {kExe},
                    true,
                    "1.5.0",
                    "%ROOT%%SEP%orvan-browser.exe"},
        BrowserCase{"DisplayNameInOtherCase",
                    "display_name_case.reg",
                    {kExe},
                    false,
                    std::nullopt,
                    std::nullopt},
        BrowserCase{"DisplayNameWithTrailingBlank",
                    "display_name_trailing_blank.reg",
                    {kExe},
                    false,
                    std::nullopt,
                    std::nullopt},
        BrowserCase{"SubkeyNameInOtherCase",
                    "subkey_name_case.reg",
                    {kExe},
                    false,
                    std::nullopt,
                    std::nullopt},
        BrowserCase{"FirstMatchInEnumerationOrderOnly",
                    "first_match_only.reg",
                    {kExe},
                    false,
                    "1.0.0",
                    std::nullopt},
        BrowserCase{"DisplayIconQuotedWithIndexZero",
                    "display_icon_quoted.reg",
                    {kExe},
                    true,
                    "1.6.0",
                    kExePath},
        BrowserCase{"DisplayIconEveryQuoteStripped",
                    "display_icon_many_quotes.reg",
                    {kExe},
                    true,
                    std::nullopt,
                    kExePath},
        BrowserCase{"DisplayIconNonZeroIndexKept",
                    "icon_index_nonzero.reg",
                    {kExe},
                    false,
                    "1.6.0",
                    std::nullopt},
        BrowserCase{"DisplayIconWinsOverInstallLocation",
                    "display_icon_wins.reg",
                    {kExe, "orvan.ico"},
                    false,
                    "1.7.0",
                    std::nullopt},
        BrowserCase{"UpperCaseNameLowerCaseExtension",
                    "upper_case_name.reg",
                    {"ORVAN-BROWSER.exe"},
                    true,
                    std::nullopt,
                    "%ROOT%/ORVAN-BROWSER.exe"},
        BrowserCase{"UpperCaseExtension",
                    "upper_case_extension.reg",
                    {"orvan-browser.EXE"},
                    false,
                    std::nullopt,
                    std::nullopt},
        BrowserCase{"VersionWithoutExecutable",
                    "version_without_executable.reg",
                    {kExe},
                    false,
                    "3.1.4",
                    std::nullopt},
        BrowserCase{
            "VersionWithoutAnyCandidate", "version_only.reg", {kExe}, false, "3.1.5", std::nullopt},
        BrowserCase{
            "VersionStoredAsDword", "dword_version.reg", {kExe}, true, std::nullopt, kExePath},
        BrowserCase{"ExpandableStringTakenAsStored",
                    "expand_sz_values.reg",
                    {kExe},
                    true,
                    "%PATH%",
                    kExePath},
        BrowserCase{"InstallLocationEndingInSeparator",
                    "install_location_trailing_separator.reg",
                    {kExe},
                    true,
                    std::nullopt,
                    kExePath},
        BrowserCase{"EmptyInstallLocation",
                    "install_location_empty.reg",
                    {kExe},
                    false,
                    "1.8.0",
                    std::nullopt},
        BrowserCase{
            "ValuesWithoutTerminatingNul", "data_without_nul.reg", {kExe}, true, "1.2", kExePath},
        BrowserCase{
            "OddByteSizeValueIsAbsent", "odd_byte_size.reg", {kExe}, true, std::nullopt, kExePath},
        BrowserCase{"OneByteValue", "one_byte_value.reg", {kExe}, true, "7", kExePath},
        BrowserCase{"UnpairedSurrogateInValue",
                    "unpaired_surrogate_value.reg",
                    {kExe},
                    true,
                    std::nullopt,
                    kExePath},
        BrowserCase{"UnpairedSurrogateInSubkeyName",
                    "unpaired_surrogate_subkey.reg",
                    {kExe},
                    false,
                    "1.0.0",
                    std::nullopt},
        BrowserCase{"Utf16Export", "utf16_export.reg", {kExe}, true, "2.1.0", kExePath},
        BrowserCase{"Utf16ExportWithAStrayLastByte",
                    "utf16_stray_last_byte.reg",
                    {kExe},
                    true,
                    "2.1.0",
                    kExePath},
        BrowserCase{"Utf16ExportWhoseLastValueEndsInAStrayByte",
                    "utf16_stray_byte_ends_a_value.reg",
                    {kExe},
                    true,
                    "2.1.0",
                    kExePath},
        BrowserCase{"FolderNamedLikeTheExecutable",
                    "executable_links.reg",
                    {kExe + "/"},
                    false,
                    "1.9.0",
                    std::nullopt},
        BrowserCase{"LinkToTheExecutableFollowed",
                    "executable_links.reg",
                    {"real-browser.bin", kExe + " -> real-browser.bin"},
                    true,
                    "1.9.0",
                    kExePath},
        BrowserCase{"DanglingLink",
                    "executable_links.reg",
                    {kExe + " -> gone.bin"},
                    false,
                    "1.9.0",
                    std::nullopt},
        BrowserCase{"ExecutableMissing", "executable_links.reg", {}, false, "1.9.0", std::nullopt}),
    [](const ::testing::TestParamInfo<BrowserCase>& info) { return info.param.name; });

// The in-memory registry of a .reg text, for cases a file on disk can't show.
std::unique_ptr<os::Registry> registry_of(std::string_view reg_text) {
  auto tree = os::parse_reg_file(reg_text);
  // An EXPECT, since ASSERT can't be used in a function that returns a value. After a failed parse
  // the test goes on with an empty tree instead of reading an empty optional.
  EXPECT_TRUE(tree.has_value());
  return os::tree_registry(
      std::make_shared<os::RegKeyNode>(tree ? std::move(*tree) : os::RegKeyNode{}));
}

// Both entries match, the first by its subkey name and the second by its DisplayName. Their
// versions and locations differ, so the answer tells which one was used.
constexpr std::string_view kTwoEntries = R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvan Browser]
"DisplayVersion"="1.0.0"
"InstallLocation"="first"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Other]
"DisplayName"="Orvan Browser"
"DisplayVersion"="2.0.0"
"InstallLocation"="second"
)";

// The watched registry refuses the subkey named here. That doesn't count as the first match: the
// walk goes on and answers 2.0.0 from the second entry, not 1.0.0.
TEST(BrowserProbeSeam, SubkeyThatCannotBeOpenedIsPassedOver) {
  const auto tree = registry_of(kTwoEntries);
  const test::WatchedRegistry registry(*tree, u"Orvan Browser");
  const FakeEnvironment environment;
  // InstallLocation joined the platform's way ("\\" on Windows).
  const std::string expected = os::join_path("second", "orvan-browser.exe");
  // Only the second entry's executable is listed, so a path built from "first" would find nothing.
  const test::ListedFiles files{expected};

  const InstalledApp app = detect_browser({registry, environment, files});

  EXPECT_TRUE(app.installed);
  EXPECT_EQ(app.version, "2.0.0");
  EXPECT_EQ(app.path, os::path_from_utf8(expected));
}

// Alpha has another DisplayName and Beta has no values at all, so both are opened and left before
// the match. If subkeys stayed open during the walk, the peak would be 4 at the match instead of
// 2.
TEST(BrowserProbeSeam, EveryKeyClosedAndOnlyOneSubkeyOpenAtATime) {
  const auto tree = registry_of(R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Alpha]
"DisplayName"="Alpha"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Beta]

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvan Browser]
"DisplayVersion"="1.0.0"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zeta]
)");
  const test::WatchedRegistry registry(*tree);
  const FakeEnvironment environment;
  // No file is listed, so the app isn't installed, but the version is still read from the matching
  // entry.
  const test::ListedFiles files;

  EXPECT_EQ(detect_browser({registry, environment, files}).version, "1.0.0");

  // Asked after detect_browser has returned, so a key still open here would have outlived the
  // probe.
  EXPECT_EQ(registry.live_keys(), 0);
  EXPECT_EQ(registry.most_live_keys(), 2);  // the Uninstall key and one subkey
  // Uninstall, Alpha, Beta, Orvan Browser; Zeta is never opened.
  EXPECT_EQ(registry.accesses(), std::vector<os::RegAccess>(4, os::kKeyRead));
}

// Joining an empty folder with the name adds no separator, which leaves a path relative to the
// current folder. That is why the EmptyInstallLocation row above finds nothing although its root
// holds the executable.
TEST(BrowserProbeSeam, EmptyInstallLocationGivesTheBareFileName) {
  const auto tree = registry_of(R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvan Browser]
"InstallLocation"=""
)");
  const FakeEnvironment environment;
  const test::ListedFiles files{"orvan-browser.exe"};

  const InstalledApp app = detect_browser({*tree, environment, files});

  // The full list of questions is compared, so a second candidate path would fail the test too.
  EXPECT_EQ(files.asked(), std::vector<std::string>{"orvan-browser.exe"});
  EXPECT_TRUE(app.installed);
  EXPECT_EQ(app.path, std::filesystem::path("orvan-browser.exe"));
}

TEST(BrowserProbeSeam, NameTooLongForTheBufferEndsTheWalk) {
  // 256 units don't fit a 256-unit buffer with its NUL: enumeration reports
  // more data, and the walk ends before the entry that would match.
  // A .reg file can't hold such a name (the registry's own limit is 255), so
  // the tree is built by hand.
  auto root = std::make_shared<os::RegKeyNode>();
  // Each subkey() call gives a reference to the child node, so the chain builds the path down to
  // Uninstall from an empty root.
  os::RegKeyNode& uninstall = root->subkey(u"Software")
                                  .subkey(u"Microsoft")
                                  .subkey(u"Windows")
                                  .subkey(u"CurrentVersion")
                                  .subkey(u"Uninstall");
  // A sorts before O and is also added first, so the long name comes up before the matching one
  // either way.
  uninstall.subkey(std::u16string(256, u'A'));
  // The text "1" in UTF-16LE with its terminator: 31 00 00 00, four bytes. Were the walk to go on
  // past the long name, the version would be "1" and the check below would fail.
  uninstall.subkey(u"Orvan Browser").values[u"DisplayVersion"] =
      os::RegValue{os::kRegSz, {std::byte{'1'}, {}, std::byte{0}, {}}};
  const auto tree = os::tree_registry(root);
  const FakeEnvironment environment;
  const test::ListedFiles files;

  const InstalledApp app = detect_browser({*tree, environment, files});

  // The cut-off walk gives the same answer as a registry without the browser, not an error.
  EXPECT_FALSE(app.installed);
  EXPECT_EQ(app.version, std::nullopt);
}

// The other side of the limit: 255 units and the NUL fill the 256-unit buffer exactly. The name
// itself doesn't match, so getting 4.0.0 shows that the subkey was opened by its full name and its
// DisplayName read.
TEST(BrowserProbeSeam, LongestNameThatFitsIsRead) {
  const std::string name(255, 'A');
  const auto tree = registry_of(std::string("Windows Registry Editor Version 5.00\n\n") +
                                "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
                                "CurrentVersion\\Uninstall\\" +
                                name + "]\n" +
                                "\"DisplayName\"=\"Orvan Browser\"\n"
                                "\"DisplayVersion\"=\"4.0.0\"\n");
  const FakeEnvironment environment;
  const test::ListedFiles files;

  EXPECT_EQ(detect_browser({*tree, environment, files}).version, "4.0.0");
}

}  // namespace
}  // namespace orvan
