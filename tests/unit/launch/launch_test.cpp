// Launching the browser, opening the node's folder and opening links, with a
// recording launcher: what is checked before anything starts, and what starts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "launch/launch.hpp"
#include "os/files/path_join.hpp"
#include "os/files/paths.hpp"
#include "os/registry/reg_file_registry.hpp"
#include "support/install_fakes.hpp"
#include "support/inventory_fakes.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using test::FakeEnvironment;
using Target = os::StartRequest::Target;

// The map is the whole environment the check sees, and the separator comes from the case, so
// Windows paths can be judged on any system. The label ends up in the test's name and may hold
// only letters, digits and underscores.
struct RootCase {
  const char* label;
  std::string folder;
  std::map<std::string, std::string, std::less<>> environment;
  char separator;
  bool accepted;
};
void PrintTo(const RootCase& c, std::ostream* os) { *os << c.label; }

// A folder is accepted when it equals a root or goes on with the separator right after it. For the
// root /home/ann, /home/ann/apps goes on with a slash and passes, while /home/anna/apps goes on
// with an a and is refused.
class ExpectedLocation : public ::testing::TestWithParam<RootCase> {};

TEST_P(ExpectedLocation, AcceptsOnlyARootOrAFolderInsideIt) {
  const RootCase& c = GetParam();
  // The folders are judged as text and needn't exist. They are converted from UTF-8 explicitly,
  // because on Windows a path built from a plain narrow string is read in the system's code page.
  EXPECT_EQ(is_expected_location(os::path_from_utf8(c.folder), FakeEnvironment(c.environment),
                                 c.separator),
            c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectedLocation,
    ::testing::Values(
        RootCase{
            "under_the_profile", "/home/ann/apps/orvan", {{"USERPROFILE", "/home/ann"}}, '/', true},
        RootCase{"the_root_itself", "/home/ann", {{"USERPROFILE", "/home/ann"}}, '/', true},
        RootCase{"sibling_sharing_a_prefix",
                 "/home/anna/apps",
                 {{"USERPROFILE", "/home/ann"}},
                 '/',
                 false},
        RootCase{"program_files_mixed_case",
                 R"(C:\PROGRAM FILES\Orvan Browser)",
                 {{"ProgramFiles", R"(c:\Program Files)"}},
                 '\\',
                 true},
        RootCase{"program_files_x86",
                 R"(C:\Program Files (x86)\Orvan)",
                 {{"ProgramFiles(x86)", R"(C:\Program Files (x86))"}},
                 '\\',
                 true},
        RootCase{"local_app_data",
                 R"(C:\Users\Ann\AppData\Local\Programs\Orvan Browser)",
                 {{"LOCALAPPDATA", R"(c:\users\ANN\appdata\local)"}},
                 '\\',
                 true},
        RootCase{"non_ascii_capitals",
                 R"(C:\Users\ÖZLEM\Apps)",
                 {{"USERPROFILE", R"(c:\users\özlem)"}},
                 '\\',
                 true},
        RootCase{"dotted_capital_i_maps_to_two_characters",
                 R"(C:\Users\İPEK\Apps)",
                 {{"USERPROFILE", "c:\\users\\i\xCC\x87pek"}},
                 '\\',
                 true},
        RootCase{"plain_i_is_not_dotted_capital_i",
                 R"(C:\Users\ipek\Apps)",
                 {{"USERPROFILE", R"(C:\Users\İPEK)"}},
                 '\\',
                 false},
        RootCase{"slash_is_no_separator_on_windows",
                 R"(C:\Users\Ann/apps)",
                 {{"USERPROFILE", R"(C:\Users\Ann)"}},
                 '\\',
                 false},
        RootCase{"a_root_ending_in_a_separator_is_taken_as_it_is",
                 R"(C:\Users\Ann\apps)",
                 {{"USERPROFILE", "C:\\Users\\Ann\\"}},
                 '\\',
                 false},
        RootCase{"later_root_accepts",
                 "/opt/orvan",
                 {{"USERPROFILE", "/home/ann"}, {"ProgramFiles", "/usr"}, {"LOCALAPPDATA", "/opt"}},
                 '/',
                 true},
        RootCase{"empty_roots_are_skipped",
                 "/home/ann",
                 {{"USERPROFILE", ""}, {"LOCALAPPDATA", ""}},
                 '/',
                 false},
        RootCase{"all_four_unset", "/home/ann/apps", {}, '/', false},
        RootCase{
            "other_variables_are_no_roots", "/home/ann/apps", {{"HOME", "/home/ann"}}, '/', false}),
    [](const auto& info) { return std::string(info.param.label); });

// Each search starts two characters after the last hit, past the backslash and its new twin;
// starting any earlier would find the twin and never end. For C:\a the hit is at 2, the text
// becomes C:\\a and the next search starts at 4. A path with forward slashes comes through
// unchanged.
std::string browser_reg(std::string install_location) {
  // In a .reg file's quoted text a backslash is written twice.
  for (std::size_t at = install_location.find('\\'); at != std::string::npos;
       at = install_location.find('\\', at + 2))
    install_location.insert(at, 1, '\\');
  // The entry has no DisplayIcon, so InstallLocation is all that tells the probe where the browser
  // lies.
  return "Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OrvanBrowser]\r\n"
         "\"DisplayName\"=\"Orvan Browser\"\r\n\"DisplayVersion\"=\"1.4.2\"\r\n"
         "\"InstallLocation\"=\"" +
         install_location + "\"\r\n";
}

// A profile folder with NTUSER.reg, and the browser wherever a test puts it.
class Launching : public ::testing::Test {
 protected:
  // This fills only the map; the environment itself stays empty until context() is called.
  Launching() { environment_values_["USERPROFILE"] = profile().string(); }

  // The profile is a folder inside the temporary one, which leaves room beside it for places that
  // lie outside every root. It doesn't exist until a test puts something into it.
  fs::path profile() const { return folder_.path() / "profile"; }
  // Writes the executable and the registry entry that points to its folder, and returns the
  // executable's path. Tests that need the two to disagree write them separately.
  fs::path put_browser(const fs::path& folder) {
    test::write_file(folder / "orvan-browser.exe", "MZ");
    test::write_file(profile() / "NTUSER.reg", browser_reg(folder.string()));
    return folder / "orvan-browser.exe";
  }

  // Assigns to the existing environment_ instead of making a new one, because registry_ and
  // probes_ were built on that object. A change to environment_values_ takes effect only with the
  // next call.
  LaunchContext context() {
    environment_ = FakeEnvironment(environment_values_);
    return LaunchContext{.probes = probes_,
                         .environment = environment_,
                         .launcher = launcher_,
                         .final_path = final_path_,
                         .separator = os::kPathSeparator};
  }

  test::TempFolder folder_{"launch"};
  std::map<std::string, std::string, std::less<>> environment_values_;
  FakeEnvironment environment_;
  // Members are built in the order they are declared, so registry_ has to stay below environment_,
  // and probes_ below both.
  os::ProfileRegFileRegistry registry_{environment_, os::system_files()};
  ProbeSources probes_{registry_, environment_, os::system_files()};
  // Keeps the requests it is given in started, so no program really runs; setting failure makes a
  // start fail with that text.
  test::RecordingLauncher launcher_;
  // Finds the real location of a file. A test can put in a function of its own to act out a file
  // that can't be opened.
  std::function<std::optional<fs::path>(const fs::path&)> final_path_ = os::final_path_of_file;
};

// The browser is installed here, so the refusals come from the ids alone. They are compared
// exactly: capitals and an empty id are refused as well.
TEST_F(Launching, OnlyTheBrowserCanBeLaunched) {
  put_browser(profile() / "apps");
  for (const char* id : {"orvan-shell-windows", "orvan-nessik-node", "ORVAN-BROWSER-WINDOWS", ""})
    EXPECT_EQ(app_launch(context(), id).error(), "nothing to launch for that app") << id;
  EXPECT_TRUE(launcher_.started.empty());
}

TEST_F(Launching, ABrowserUnderTheProfileStartsWithoutArguments) {
  const fs::path exe = put_browser(profile() / "Apps" / "Orvan Browser");
  EXPECT_EQ(app_launch(context(), "orvan-browser-windows"), Json("launched"));
  // Ends the test if nothing was started, before started[0] is read.
  ASSERT_EQ(launcher_.started.size(), 1u);
  EXPECT_EQ(launcher_.started[0].target, Target::program);
  // What starts is the resolved path and not the one from the registry, so the expected value is
  // resolved too; the two differ when the temporary folder is itself reached through a link.
  EXPECT_EQ(launcher_.started[0].program, fs::canonical(exe));
  EXPECT_TRUE(launcher_.started[0].arguments.empty());
  EXPECT_EQ(launcher_.started[0].flags, os::kCreateNoWindow);
}

// No NTUSER.reg is written, so the probe finds no entry and the launch ends before any path is
// checked.
TEST_F(Launching, WithoutAnEntryTheBrowserIsNotInstalled) {
  EXPECT_EQ(app_launch(context(), "orvan-browser-windows").error(),
            "Orvan Browser is not installed");
}

TEST_F(Launching, AnExecutableThatCannotBeOpenedIsGone) {
  put_browser(profile() / "apps");
  // The executable is on disk and the probe finds it; only the step that resolves its final path
  // fails.
  final_path_ = [](const fs::path&) { return std::nullopt; };
  EXPECT_EQ(app_launch(context(), "orvan-browser-windows").error(), "the installed exe is gone");
  EXPECT_TRUE(launcher_.started.empty());
}

TEST_F(Launching, AFolderOutsideEveryRootIsRefused) {
  // This folder lies beside the profile, and USERPROFILE is the only root set.
  put_browser(folder_.path() / "elsewhere");
  EXPECT_EQ(app_launch(context(), "orvan-browser-windows").error(),
            "the installed exe is not in an expected location — refusing");
  EXPECT_TRUE(launcher_.started.empty());
}

// The registry names a folder that by its text lies inside the profile, but the link leads to one
// beside it. The first launch must be refused for that reason; the second succeeds once the link's
// target is itself a root.
TEST_F(Launching, ALinkIntoTheProfileIsJudgedByWhereItLeads) {
  const fs::path outside = folder_.path() / "elsewhere";
  test::write_file(outside / "orvan-browser.exe", "MZ");
  fs::create_directories(profile());
  std::error_code error;
  fs::create_directory_symlink(outside, profile() / "linked", error);
  // Making links can need a special right, on Windows for instance, so a failure here skips the
  // test.
  if (error) GTEST_SKIP() << "this system can't make a link: " << error.message();
  test::write_file(profile() / "NTUSER.reg", browser_reg((profile() / "linked").string()));
  EXPECT_EQ(app_launch(context(), "orvan-browser-windows").error(),
            "the installed exe is not in an expected location — refusing");

  // The link and the registry entry stay as they are, so the new root alone turns the refusal into
  // a start.
  environment_values_["LOCALAPPDATA"] = outside.string();
  EXPECT_EQ(app_launch(context(), "orvan-browser-windows"), Json("launched"));
  EXPECT_EQ(launcher_.started.at(0).program, fs::canonical(outside / "orvan-browser.exe"));
}

// The launcher's message has to reach the caller word for word, with nothing put around it.
TEST_F(Launching, AFailedStartGivesTheSystemsText) {
  put_browser(profile() / "apps");
  launcher_.failure = "Permission denied (os error 13)";
  EXPECT_EQ(app_launch(context(), "orvan-browser-windows").error(),
            "Permission denied (os error 13)");
}

TEST_F(Launching, TheNodesFolderOpensInTheFileManager) {
  test::write_file(profile() / "OrvanNessikNode" / "orvan_nessik_node.py",
                   "CLIENT_VERSION = \"2.0.0\"\n");
  EXPECT_EQ(app_open_folder(context(), "orvan-nessik-node"), Json("opened"));
  ASSERT_EQ(launcher_.started.size(), 1u);
  // The file manager is asked for by its bare name as a system program, whereas the browser is
  // started as a program with a full path.
  EXPECT_EQ(launcher_.started[0].target, Target::system_program);
  EXPECT_EQ(launcher_.started[0].program, "explorer");
  // The argument is the folder that holds the script, not the script, and it is a single argument
  // even if the path has blanks in it.
  EXPECT_EQ(launcher_.started[0].arguments,
            std::vector<os::Argument>{(profile() / "OrvanNessikNode").string()});
  EXPECT_EQ(launcher_.started[0].flags, 0u);
}

TEST_F(Launching, OpenFolderRefusals) {
  // This id is refused for its kind before installation matters; the node's id passes that check
  // and fails on the missing script.
  EXPECT_EQ(app_open_folder(context(), "orvan-browser-windows").error(),
            "nothing to open for that app");
  EXPECT_EQ(app_open_folder(context(), "orvan-nessik-node").error(),
            "the Nessik Node is not installed");

  // The probe still sees the script, but no folder is there any more.
  const test::ListedFiles files{(profile() / "OrvanNessikNode" / "orvan_nessik_node.py").string()};
  // environment_ has its USERPROFILE from the calls to context() above; without one of them first,
  // it would be empty and the probe couldn't find the node.
  const ProbeSources listed{registry_, environment_, files};
  const LaunchContext with_listed_files{.probes = listed,
                                        .environment = environment_,
                                        .launcher = launcher_,
                                        .final_path = final_path_,
                                        .separator = os::kPathSeparator};
  EXPECT_EQ(app_open_folder(with_listed_files, "orvan-nessik-node").error(),
            "the node folder is gone");
  EXPECT_TRUE(launcher_.started.empty());
}

const std::vector<std::string> kPrefixes = {"https://kestrin.orvan.app/", "https://orvan.app/",
                                            "https://help.orvan.app/"};

struct LinkCase {
  const char* label;
  std::string url;
  bool allowed;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

class Links : public ::testing::TestWithParam<LinkCase> {};

// A refused link must start nothing. An allowed one is handed on exactly as it came, as an
// argument of its own after the handler's name, and the result is a JSON null.
TEST_P(Links, AreOpenedOnlyFromTheAllowList) {
  test::RecordingLauncher launcher;
  auto result = open_external(launcher, kPrefixes, GetParam().url);
  if (!GetParam().allowed) {
    EXPECT_EQ(result.error(), "not an allowed link");
    EXPECT_TRUE(launcher.started.empty());
    return;
  }
  EXPECT_EQ(result, Json(nullptr));
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].program, "rundll32");
  EXPECT_EQ(launcher.started[0].arguments,
            (std::vector<os::Argument>{"url.dll,FileProtocolHandler", GetParam().url}));
  EXPECT_EQ(launcher.started[0].flags, os::kCreateNoWindow);
}

// Prefixes are compared byte for byte, so a capital scheme or a missing final slash is refused.
// After the prefix, blanks, double quotes, control characters and bytes that aren't UTF-8 are
// refused too, while letters beyond ASCII pass. Percent escapes aren't decoded: a%00b holds only
// plain characters and is allowed. The nul case needs an explicit length to keep its zero byte; 20
// covers the 18 bytes of the prefix, the a and the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, Links,
    ::testing::Values(LinkCase{"exactly_a_prefix", "https://kestrin.orvan.app/", true},
                      LinkCase{"hub_page", "https://kestrin.orvan.app/downloads-hub.html", true},
                      LinkCase{"second_origin_with_query", "https://orvan.app/news?x=1#top", true},
                      LinkCase{"third_origin", "https://help.orvan.app/faq", true},
                      LinkCase{"origin_without_slash", "https://kestrin.orvan.app", false},
                      LinkCase{"capital_scheme", "HTTPS://kestrin.orvan.app/", false},
                      LinkCase{"plain_http", "http://kestrin.orvan.app/", false},
                      LinkCase{"longer_host", "https://kestrin.orvan.app.evil.test/", false},
                      LinkCase{"host_with_userinfo_trick", "https://orvan.app@evil.test/", false},
                      LinkCase{"space", "https://orvan.app/a b", false},
                      LinkCase{"double_quote", "https://orvan.app/a\"b", false},
                      LinkCase{"nul", std::string("https://orvan.app/a\0b", 20), false},
                      LinkCase{"tab", "https://orvan.app/a\tb", false},
                      LinkCase{"line_feed", "https://orvan.app/a\nb", false},
                      LinkCase{"carriage_return", "https://orvan.app/a\rb", false},
                      LinkCase{"delete", "https://orvan.app/a\x7f", false},
                      LinkCase{"not_utf8", "https://orvan.app/a\xff", false},
                      LinkCase{"letters_beyond_ascii", "https://orvan.app/caf\xc3\xa9", true},
                      LinkCase{"percent_escapes", "https://orvan.app/a%00b%20c", true},
                      LinkCase{"other_scheme", "file:///etc/passwd", false},
                      LinkCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace orvan
