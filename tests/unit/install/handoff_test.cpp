// update_install and update_cancel with a recording launcher: the slot is
// emptied first, the file is checked before anything starts, and each app's
// installer is started its own way.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "install/handoff.hpp"
#include "os/crypto/crypto.hpp"
#include "support/install_fakes.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using Target = os::StartRequest::Target;

// GoogleTest builds a fresh fixture for each test, so the folder, slot, log and launcher are never
// shared between tests. The usual path is stage(), then install(), then a look at launcher_ for
// what was started and at events_ for the order in which things happened.
class Handoff : public ::testing::Test {
 protected:
  // Writes the file and stages it, as a download would.
  Staged stage(const std::string& id, const std::string& file,
               const std::string& bytes = "installer") {
    // The space in the folder name means that a staged path can't pass through a command line
    // unquoted without falling apart.
    const fs::path path = folder_.path() / "staging folder" / file;
    test::write_file(path, bytes);
    // Digest and size are taken from the bytes just written, so a fresh record always agrees with
    // the disk. A test that wants a mismatch changes the file after this call.
    Staged record{id, "9.9.9", path, os::sha256_hex(bytes), bytes.size()};
    // This overwrites whatever the slot held, so after two calls only the later record can be
    // installed.
    slot_.update([&](std::optional<Staged>& s) noexcept { s = record; });
    return record;
  }
  // The callback stands in for the shell's exit and writes to the same log as the launcher, so one
  // vector shows both whether it ran and whether it ran after the start.
  Result<Json> install(std::string_view id) {
    return update_install(slot_, id, launcher_, [this] { events_.emplace_back("exit"); });
  }
  // Only looks at the record through the reference, so asking doesn't empty the slot the way an
  // install does.
  bool slot_empty() {
    return !slot_.with([](std::optional<Staged>& s) noexcept { return s.has_value(); });
  }

  // Members are destroyed in reverse order, so the launcher, with the pins its recorded requests
  // hold, goes before the folder the pinned files lie in.
  test::TempFolder folder_{"handoff"};
  StagingSlot slot_;
  std::vector<std::string> events_;
  // The launcher keeps a pointer to events_, which therefore has to be declared above it: built
  // earlier, destroyed later.
  test::RecordingLauncher launcher_ = [this] {
    test::RecordingLauncher launcher;
    launcher.events = &events_;
    return launcher;
  }();
};

TEST_F(Handoff, NothingStagedSinceStartUp) {
  EXPECT_EQ(install("orvan-browser-windows").error(), "nothing staged — download first");
  EXPECT_TRUE(launcher_.started.empty());
}

// One stage() is followed by two installs. The second is refused and the count of starts stays at
// one, which shows that a successful install uses up the record while the file stays on disk.
TEST_F(Handoff, TheBrowserInstallerStartsByItsPathAndTheSlotEmpties) {
  const Staged staged = stage("orvan-browser-windows", "OrvanBrowserSetup-1.4.2.exe");
  EXPECT_EQ(install("orvan-browser-windows"), Json("9.9.9"));
  // An ASSERT, because the lines below index the first element and would read past an empty
  // vector.
  ASSERT_EQ(launcher_.started.size(), 1u);
  EXPECT_EQ(launcher_.started[0].target, Target::installer);
  EXPECT_EQ(launcher_.started_bytes[0], "installer");  // by the path of the pinned file
  EXPECT_NE(launcher_.started[0].pinned, nullptr);
  EXPECT_TRUE(launcher_.started[0].arguments.empty());
  EXPECT_EQ(launcher_.started[0].flags, os::kDetachedProcess);
  EXPECT_EQ(events_, std::vector<std::string>{"start"});  // the shell stays open
  EXPECT_EQ(install("orvan-browser-windows").error(), "nothing staged — download first");
  EXPECT_EQ(launcher_.started.size(), 1u);
  EXPECT_TRUE(fs::exists(staged.path));
}

// Comparing the whole log checks the order too: an exit asked for before the start could end the
// shell with no installer running.
TEST_F(Handoff, TheShellAsksToExitAfterItsInstallerStarted) {
  stage("orvan-shell-windows", "OrvanShellSetup-0.2.0.exe");
  EXPECT_EQ(install("orvan-shell-windows"), Json("9.9.9"));
  EXPECT_EQ(events_, (std::vector<std::string>{"start", "exit"}));
}

// The launcher logs the attempt even though it fails, so the log holds "start" and no "exit". The
// launcher's error text comes back unchanged, and the record is spent: another try needs a new
// download.
TEST_F(Handoff, AShellInstallerThatCannotStartLeavesTheShellRunning) {
  stage("orvan-shell-windows", "OrvanShellSetup-0.2.0.exe");
  launcher_.failure = "Access is denied. (os error 5)";
  EXPECT_EQ(install("orvan-shell-windows").error(), "Access is denied. (os error 5)");
  EXPECT_EQ(events_, std::vector<std::string>{"start"});
  EXPECT_TRUE(slot_empty());
}

// The record is taken out before its id is compared, so asking for the wrong app costs it. The
// second call names the right app and still finds nothing.
TEST_F(Handoff, ARecordForAnotherAppIsRefusedAndNotPutBack) {
  stage("orvan-browser-windows", "OrvanBrowserSetup-1.4.2.exe");
  EXPECT_EQ(install("orvan-shell-windows").error(), "staged update is for a different app");
  EXPECT_EQ(install("orvan-browser-windows").error(), "nothing staged — download first");
  EXPECT_TRUE(launcher_.started.empty());
}

// "original" and "tampered" are both 8 bytes long, so the size agrees and only the digest can tell
// them apart. The refused file is neither deleted nor rewritten.
TEST_F(Handoff, AFileChangedOnDiskIsRefusedAndLeftAsItIs) {
  const Staged staged = stage("orvan-browser-windows", "OrvanBrowserSetup-1.4.2.exe", "original");
  test::write_file(staged.path, "tampered");
  EXPECT_EQ(install("orvan-browser-windows").error(),
            "staged file changed since download — refusing");
  EXPECT_TRUE(launcher_.started.empty());
  EXPECT_EQ(test::read_file(staged.path), "tampered");
  EXPECT_TRUE(slot_empty());
}

TEST_F(Handoff, AnythingButTheSameBytesAtThePathIsRefused) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> replace;
  };
  // The staged "original" has 8 bytes. The replacements have 17, 6, 0 and again 8, the last
  // differing only in the case of one letter, and the final case has no bytes to read at all.
  const std::vector<Case> cases = {
      {"longer", [](const fs::path& p) { test::write_file(p, "original and more"); }},
      {"shorter", [](const fs::path& p) { test::write_file(p, "origin"); }},
      {"empty", [](const fs::path& p) { test::write_file(p, ""); }},
      {"same length", [](const fs::path& p) { test::write_file(p, "Original"); }},
      {"a folder",
       [](const fs::path& p) {
         // The file has to go first, since a folder can't be created under a name that a file
         // still holds.
         fs::remove(p);
         fs::create_directory(p);
       }},
  };
  // Each refusal empties the slot, so every round stages its record anew.
  for (const Case& c : cases) {
    const Staged staged = stage("orvan-browser-windows", "OrvanBrowserSetup-1.4.2.exe", "original");
    c.replace(staged.path);
    EXPECT_EQ(install("orvan-browser-windows").error(),
              "staged file changed since download — refusing")
        << c.name;
    // remove_all takes a file or a folder alike, which leaves the path free for the next round.
    fs::remove_all(staged.path);
  }
  EXPECT_TRUE(launcher_.started.empty());
}

// A missing file is reported differently from a changed one. Only the ending is compared, because
// the words before it come from the system.
TEST_F(Handoff, ADeletedFileGivesTheSystemsNotFoundText) {
  const Staged staged = stage("orvan-nessik-node", "OrvanNessikNodeSetup.cmd");
  fs::remove(staged.path);
  auto result = install("orvan-nessik-node");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().ends_with(" (os error 2)")) << result.error();
  EXPECT_TRUE(launcher_.started.empty());
}

// start takes a first quoted argument for the window title, so the empty argument has to come
// before the path; otherwise the quoted path would become the title and no script would run.
TEST_F(Handoff, TheNodeScriptGoesThroughStartWithItsPathAlwaysQuoted) {
  const Staged staged = stage("orvan-nessik-node", "OrvanNessikNodeSetup.cmd", "@echo off\r\n");
  EXPECT_EQ(install("orvan-nessik-node"), Json("9.9.9"));
  ASSERT_EQ(launcher_.started.size(), 1u);
  const os::StartRequest& start = launcher_.started[0];
  EXPECT_EQ(start.target, Target::system_program);
  EXPECT_EQ(start.program, "cmd");
  EXPECT_EQ(start.flags, os::kDetachedProcess);
  // Guards the slice of three and the index 3 below, which need four arguments.
  ASSERT_EQ(start.arguments.size(), 4u);
  EXPECT_EQ(std::vector<os::Argument>(start.arguments.begin(), start.arguments.begin() + 3),
            (std::vector<os::Argument>{"/C", "start", ""}));
  EXPECT_TRUE(start.arguments[3].always_quoted);
  EXPECT_EQ(launcher_.started_bytes[0], "@echo off\r\n");
}

// Another program of the user's renames other bytes over the staged file at
// the worst moment: after the digest was compared, as the installer starts.
// Whatever the kind, what the started program reaches is what was hashed, or
// nothing starts; never the other bytes.
TEST_F(Handoff, BytesSwappedInAsTheInstallerStartsDoNotLand) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"orvan-browser-windows", "OrvanBrowserSetup-1.4.2.exe"},
      {"orvan-shell-windows", "OrvanShellSetup-0.2.0.msi"},
      {"orvan-shell-windows", "OrvanShellSetup-0.2.0.cmd"},
      {"orvan-nessik-node", "OrvanNessikNodeSetup.cmd"},
  };
  for (const auto& [id, file] : cases) {
    const Staged staged = stage(id, file, "verified bytes");
    const fs::path foreign = folder_.path() / "foreign";
    // Both texts are 14 bytes long, so a size comparison could not notice the swap.
    test::write_file(foreign, "foreign bytes!");
    // Runs inside install(), once the checks are done. It refers to locals of this round, so each
    // round must set it again before installing. The rename takes an error_code because its
    // failure is an accepted outcome and must not throw out of the launcher.
    launcher_.before_start = [&](const os::StartRequest&) {
      std::error_code refused;  // where the pin keeps the name, the rename fails
      fs::rename(foreign, staged.path, refused);
    };
    // The launcher keeps its records from earlier rounds, so each round expects one more than
    // before and looks at the last entry.
    const std::size_t before = launcher_.started.size();
    const Result<Json> answer = install(id);
    ASSERT_EQ(launcher_.started.size(), before + 1) << file;
    EXPECT_EQ(answer, Json("9.9.9")) << file;
    EXPECT_EQ(launcher_.started_bytes.back(), "verified bytes") << file;
  }
}

// Calls installer_start directly, which only works out the command. No file exists at these paths,
// and the empty digest and zero size in the record play no part.
TEST_F(Handoff, EachKindOfInstallerOpensItsOwnWindow) {
  struct Case {
    std::string id, file;
    Target target;
    fs::path program;
    std::vector<os::Argument> arguments;
  };
  // A space, an ampersand and a caret: characters that cmd acts on or splits at when they stand
  // outside quotes.
  const fs::path folder = "/Users/Ann & Co^/updates";
  const std::vector<Case> cases = {
      {"orvan-browser-windows",
       "OrvanBrowserSetup.exe",
       Target::installer,
       folder / "OrvanBrowserSetup.exe",
       {}},
      {"orvan-shell-windows",
       "OrvanShellSetup.exe",
       Target::installer,
       folder / "OrvanShellSetup.exe",
       {}},
      {"orvan-shell-windows",
       "OrvanShellSetup.msi",
       Target::system_program,
       "msiexec",
       {"/i", (folder / "OrvanShellSetup.msi").string()}},
      {"orvan-shell-windows",
       "OrvanShellSetup.cmd",
       Target::system_program,
       "cmd",
       {"/C", "start", "", os::Argument((folder / "OrvanShellSetup.cmd").string(), true)}},
      {"orvan-nessik-node",
       "OrvanNessikNodeSetup.cmd",
       Target::system_program,
       "cmd",
       {"/C", "start", "", os::Argument((folder / "OrvanNessikNodeSetup.cmd").string(), true)}},
  };
  for (const Case& c : cases) {
    const auto start = installer_start(Staged{c.id, "1", folder / c.file, "", 0}, folder / c.file);
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(start->target, c.target) << c.file;
    EXPECT_EQ(start->program, c.program) << c.file;
    EXPECT_EQ(start->arguments, c.arguments) << c.file;
    EXPECT_EQ(start->flags, os::kDetachedProcess) << c.file;
  }
}

// The kind is the staged record's, whatever the path that reaches its bytes looks like.
TEST_F(Handoff, TheKindComesFromTheRecordAndThePathAsGiven) {
  // A Linux descriptor path has no extension, so a choice made from it could not tell the .msi
  // from the .exe below.
  const fs::path pinned = "/proc/self/fd/7";
  const auto msi =
      installer_start(Staged{"orvan-shell-windows", "1", "/u/Setup.msi", "", 0}, pinned);
  ASSERT_TRUE(msi);
  EXPECT_EQ(msi->program, "msiexec");
  EXPECT_EQ(msi->arguments, (std::vector<os::Argument>{"/i", "/proc/self/fd/7"}));
  const auto exe =
      installer_start(Staged{"orvan-shell-windows", "1", "/u/Setup.exe", "", 0}, pinned);
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->target, Target::installer);
  EXPECT_EQ(exe->program, pinned);
}

// After a cancel, an install gets the same refusal as if nothing had ever been staged.
TEST_F(Handoff, CancelForgetsTheRecordButNotTheFile) {
  const Staged staged = stage("orvan-shell-windows", "OrvanShellSetup-0.2.0.exe");
  update_cancel(slot_);
  EXPECT_TRUE(slot_empty());
  EXPECT_EQ(install("orvan-shell-windows").error(), "nothing staged — download first");
  EXPECT_TRUE(fs::exists(staged.path));
  update_cancel(slot_);  // nothing staged: still fine
}

}  // namespace
}  // namespace orvan
