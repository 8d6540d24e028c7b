/*
 * Compares the JSON of the status rows with exact text, at two levels. Single rows are made from
 * hand-written probe results, which shows how each field follows from them; the full list is made
 * from a profile folder on disk, through the registry and file probes. As whole texts are
 * compared, the order of keys and the null of a missing version count too. A last test fixes the
 * order of the catalogue, which the list of rows follows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json.hpp"
#include "inventory/catalogue.hpp"
#include "inventory/status_rows.hpp"
#include "os/registry/reg_file_registry.hpp"
#include "support/inventory_fakes.hpp"

namespace orvan {
namespace {

// The expected JSON is the exact output: keys in alphabetical order and no blanks between them.
struct RowCase {
  std::string name;
  InstalledApp app;
  std::string expected_json;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class StatusRow : public ::testing::TestWithParam<RowCase> {};

// The id, name, kind and launch kind are the same for every case, so the rows differ only by what
// the probe result holds.
TEST_P(StatusRow, CopiesTheProbeAndTheCatalogueEntry) {
  const Json row =
      status_row("orvan-browser-windows", "Orvan Browser", "app", GetParam().app, "launch");
  EXPECT_EQ(write_json(row).value(), GetParam().expected_json);
}

// Takes the path as text so that the table can pass a literal or std::nullopt; without one,
// result.path stays unset.
InstalledApp app(bool installed, std::optional<std::string> version,
                 std::optional<std::string> path) {
  InstalledApp result;
  result.id = "orvan-browser-windows";
  result.installed = installed;
  result.version = std::move(version);
  if (path) result.path = *path;
  return result;
}

// canLaunch sorts first among the keys, so every expected row can share this start and go on with
// its true or false.
constexpr std::string_view kRowStart = R"({"canLaunch":)";

// canLaunch needs both an installed app and a path: InstalledWithoutPathCannotLaunch is installed
// and still gets false. The version is passed on by itself, so an entry without an executable
// keeps its 3.1.4 while installed is false. The path never appears in the row, and no file has to
// exist at /opt/orvan-browser.exe, because the row relies on the probe's result alone.
INSTANTIATE_TEST_SUITE_P(
    Probes, StatusRow,
    ::testing::Values(
        RowCase{"NotFound", app(false, std::nullopt, std::nullopt),
                std::string(kRowStart) +
                    R"(false,"id":"orvan-browser-windows","installed":false,)"
                    R"("kind":"app","launchKind":"launch","name":"Orvan Browser","version":null})"},
        RowCase{
            "EntryWithoutExecutable", app(false, "3.1.4", std::nullopt),
            std::string(kRowStart) +
                R"(false,"id":"orvan-browser-windows","installed":false,)"
                R"("kind":"app","launchKind":"launch","name":"Orvan Browser","version":"3.1.4"})"},
        RowCase{
            "Installed", app(true, "3.1.4", "/opt/orvan-browser.exe"),
            std::string(kRowStart) +
                R"(true,"id":"orvan-browser-windows","installed":true,)"
                R"("kind":"app","launchKind":"launch","name":"Orvan Browser","version":"3.1.4"})"},
        RowCase{"InstalledWithoutVersion", app(true, std::nullopt, "/opt/orvan-browser.exe"),
                std::string(kRowStart) +
                    R"(true,"id":"orvan-browser-windows","installed":true,)"
                    R"("kind":"app","launchKind":"launch","name":"Orvan Browser","version":null})"},
        RowCase{
            "InstalledWithoutPathCannotLaunch", app(true, "1.0", std::nullopt),
            std::string(kRowStart) +
                R"(false,"id":"orvan-browser-windows","installed":true,)"
                R"("kind":"app","launchKind":"launch","name":"Orvan Browser","version":"1.0"})"}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

// The shell's row has a blurb, which the other two lack, and says installed without any file or
// registry entry in the profile. Its version is the 0.1.0 that rows_text passes in, so the two
// have to change together.
constexpr std::string_view kShellRow =
    R"({"blurb":"This control center. Checks every Orvan app on this PC against signed releases.",)"
    R"("canLaunch":false,"id":"orvan-shell-windows","installed":true,"kind":"shell",)"
    R"("launchKind":"none","name":"Orvan Shell","version":"0.1.0"})";

// Rows built from a profile folder through the registry stand-in and the real files.
class StatusRows : public ::testing::Test {
 protected:
  // Builds a new environment and registry on each call, so a second call sees what a test changed
  // in the profile in between. Only USERPROFILE is set, which keeps the results free of the
  // machine's own variables.
  std::string rows_text() {
    const test::FakeEnvironment environment({{"USERPROFILE", profile_.text()}});
    const os::ProfileRegFileRegistry registry(environment, os::system_files());
    return write_json(status_rows("0.1.0", {registry, environment, os::system_files()})).value();
  }
  void write(const std::string& name, const std::string& bytes) {
    test::write_bytes(profile_.path() / name, bytes);
  }

  test::TempFolder profile_;
};

// Apps that aren't found still get a row, so the list always has the shell, the browser and the
// node in the catalogue's order.
TEST_F(StatusRows, NothingInstalled) {
  EXPECT_EQ(
      rows_text(),
      "[" + std::string(kShellRow) +
          R"(,{"canLaunch":false,"id":"orvan-browser-windows","installed":false,"kind":"app",)"
          R"("launchKind":"launch","name":"Orvan Browser","version":null},)"
          R"({"canLaunch":false,"id":"orvan-nessik-node","installed":false,"kind":"node",)"
          R"("launchKind":"open-folder","name":"Orvan Nessik Node","version":null}])");
}

// Probes, changes the profile and probes again; a result kept from the first call would make the
// second comparison fail.
TEST_F(StatusRows, EachCallProbesAfresh) {
  // The browser's 1.6.0 comes from this registry text, as the executable written below holds just
  // the two bytes MZ.
  write("NTUSER.reg",
        test::reg_fixture_with_root("browser/display_icon_quoted.reg", profile_.text()));
  write("orvan-browser.exe", "MZ");
  write("OrvanNessikNode/orvan_nessik_node.py", "print(1)\n");
  EXPECT_EQ(rows_text(),
            "[" + std::string(kShellRow) +
                R"(,{"canLaunch":true,"id":"orvan-browser-windows","installed":true,"kind":"app",)"
                R"("launchKind":"launch","name":"Orvan Browser","version":"1.6.0"},)"
                R"({"canLaunch":true,"id":"orvan-nessik-node","installed":true,"kind":"node",)"
                R"("launchKind":"open-folder","name":"Orvan Nessik Node","version":null}])");

  // The registry entry stays while the executable goes, so the browser turns to not installed but
  // keeps its version. The node goes the other way: it stays installed and gains a version from
  // its new script.
  std::filesystem::remove(profile_.path() / "orvan-browser.exe");
  write("OrvanNessikNode/orvan_nessik_node.py", "CLIENT_VERSION = \"0.7.1\"\n");
  EXPECT_EQ(
      rows_text(),
      "[" + std::string(kShellRow) +
          R"(,{"canLaunch":false,"id":"orvan-browser-windows","installed":false,"kind":"app",)"
          R"("launchKind":"launch","name":"Orvan Browser","version":"1.6.0"},)"
          R"({"canLaunch":true,"id":"orvan-nessik-node","installed":true,"kind":"node",)"
          R"("launchKind":"open-folder","name":"Orvan Nessik Node","version":"0.7.1"}])");
}

TEST(Catalogue, OrderAndIds) {
  // Stops the test on a wrong size, since the lines below would otherwise index past the end.
  ASSERT_EQ(kCatalogue.size(), 3u);
  EXPECT_EQ(kCatalogue[0].id, "orvan-shell-windows");
  EXPECT_EQ(kCatalogue[1].id, "orvan-browser-windows");
  EXPECT_EQ(kCatalogue[2].id, "orvan-nessik-node");
}

}  // namespace
}  // namespace orvan
