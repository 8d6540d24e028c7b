// Starting processes for real, under Wine: the installer hand-off's requests
// and the launcher's errors. A started process is never waited for, so the
// tests wait for what it leaves behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/app_ids.hpp"
#include "install/handoff.hpp"
#include "launch/launch.hpp"
#include "os/environment.hpp"
#include "os/files/files.hpp"
#include "os/files/path_join.hpp"
#include "os/files/paths.hpp"
#include "os/files/pinned_file.hpp"
#include "os/process/process.hpp"
#include "os/registry/reg_file_registry.hpp"
#include "os/win32_owned.hpp"
#include "support/inventory_fakes.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;

// A folder of its own under the temporary folder, with a space and an
// ampersand in its name, removed afterwards.
class StartedProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("orvan process & test " + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Whether the file turns up within a generous while; the process runs on its own.
  static bool appears(const fs::path& file) {
    for (int tries = 0; tries < 300; ++tries) {
      if (fs::exists(file)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  Staged staged(std::string_view id, const fs::path& path) const {
    return Staged{.id = std::string(id), .version = "9.9.9", .path = path, .sha256 = ""};
  }

  fs::path folder_;
};

TEST_F(StartedProcesses, ADetachedInstallerRunsAndLeavesItsMarker) {
  const fs::path installer = folder_ / "OrvanBrowserSetup-1.4.2.exe";
  fs::copy_file(ORVAN_TEST_INSTALLER, installer);
  const Status started =
      os::system_launcher().start(*installer_start(staged(kBrowserId, installer), installer));
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(appears(fs::path(installer) += ".ran"));
}

TEST_F(StartedProcesses, AScriptRunsThroughCmdStart) {
  const fs::path folder = folder_ / "path with space";
  fs::create_directories(folder);
  const fs::path script = folder / "setup.cmd";
  std::ofstream(script, std::ios::binary)
      << "@echo off\r\necho ran> \"%~dp0marker.txt\"\r\nexit\r\n";
  const os::StartRequest request = *installer_start(staged(kNodeId, script), script);
  ASSERT_EQ(request.program, fs::path("cmd"));
  const Status started = os::system_launcher().start(request);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(appears(folder / "marker.txt"));
}

TEST_F(StartedProcesses, ASystemProgramFoundNowhereIsNotFound) {
  const os::StartRequest request{.target = os::StartRequest::Target::system_program,
                                 .program = "orvan-no-such-program",
                                 .arguments = {},
                                 .flags = os::kDetachedProcess};
  const Status started = os::system_launcher().start(request);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), os::kProgramNotFound);
}

TEST_F(StartedProcesses, ADeletedStagedFileGivesTheSystemsError) {
  const fs::path installer = folder_ / "OrvanShellSetup-0.2.0.exe";
  fs::copy_file(ORVAN_TEST_INSTALLER, installer);
  fs::remove(installer);
  const Status started =
      os::system_launcher().start(*installer_start(staged(kShellId, installer), installer));
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().ends_with(" (os error 2)")) << started.error();
  EXPECT_FALSE(started.error().starts_with(" (os error"))
      << "no system message: " << started.error();
}

// A started program holds a pin of its own on the file it is handed, for as
// long as it runs: the pin outlives this process's (as when the shell ends
// right after starting its own installer).
TEST_F(StartedProcesses, TheStartedProgramKeepsThePinWhileItRuns) {
  const fs::path program = folder_ / "linger-setup.exe";
  fs::copy_file(ORVAN_TEST_INSTALLER, program);
  const fs::path script = folder_ / "setup.cmd";
  std::ofstream(script, std::ios::binary) << "@echo off\r\n";
  const fs::path other = folder_ / "other.cmd";
  std::ofstream(other, std::ios::binary) << "@echo other\r\n";
  const auto replace = [&] {
    return MoveFileExW(other.c_str(), script.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  };
  {
    auto pinned = os::pin_file(script, {}, [](std::string_view) {});
    ASSERT_TRUE(pinned && pinned->file);
    const os::StartRequest request{.target = os::StartRequest::Target::installer,
                                   .program = program,
                                   .arguments = {},
                                   .flags = os::kDetachedProcess,
                                   .pinned = &*pinned->file};
    const Status started = os::system_launcher().start(request);
    ASSERT_TRUE(started) << started.error();
  }
  ASSERT_TRUE(appears(fs::path(program) += ".ran"));
  EXPECT_FALSE(replace()) << "the pin went with this process's handle";
  bool replaced = false;
  for (int tries = 0; tries < 300 && !replaced; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    replaced = replace();
  }
  EXPECT_TRUE(replaced) << "the pin outlived the program";
}

// A handle this process holds inheritable, but that no start names, stays
// here: the started program reads nothing through its value.
TEST_F(StartedProcesses, AnInheritableHandleNotNamedIsNotInherited) {
  const fs::path secret = folder_ / "secret.txt";
  std::ofstream(secret, std::ios::binary) << "secret bytes";
  SECURITY_ATTRIBUTES attributes{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                 .lpSecurityDescriptor = nullptr,
                                 .bInheritHandle = TRUE};
  const os::OwnedFileHandle held(CreateFileW(secret.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             &attributes, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
  ASSERT_TRUE(held) << GetLastError();
  const fs::path out = folder_ / "probe.txt";
  const os::StartRequest request{
      .target = os::StartRequest::Target::program,
      .program = ORVAN_TEST_HANDLE_PROBE,
      .arguments = {std::to_string(reinterpret_cast<std::uintptr_t>(held.get())),
                    os::Argument(os::path_to_utf8_lossy(out), true)},
      .flags = os::kDetachedProcess};
  const Status started = os::system_launcher().start(request);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(appears(out));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the probe closes its file
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not inherited");
}

// The shell's own update ends the program right after the hand-off, and the
// node's setup script may wait for its user far longer than any bound: the
// script can't be replaced for as long as its interpreter runs, after the
// program that handed it off has ended, and can once the interpreter ends.
TEST_F(StartedProcesses, TheScriptStaysPinnedWhileItsInterpreterRunsAfterTheProgramEnded) {
  const fs::path script = folder_ / "OrvanNessikNodeSetup.cmd";
  std::ofstream(script, std::ios::binary)
      << "@echo off\r\necho started> \"%~dp0started.txt\"\r\n:wait\r\n"
         "if exist \"%~dp0go.txt\" goto done\r\nping -n 2 127.0.0.1 > nul\r\ngoto wait\r\n"
         ":done\r\necho verified> \"%~dp0finished.txt\"\r\nexit\r\n";
  const fs::path other = folder_ / "other.cmd";
  std::ofstream(other, std::ios::binary)
      << "@echo off\r\necho planted> \"%~dp0finished.txt\"\r\nexit\r\n";
  // Either way of changing what the interpreter reads next: writing into the
  // script (which the interpreter itself shares), or renaming other bytes over it.
  const auto replace = [&] {
    const os::OwnedFileHandle writer(CreateFileW(
        script.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return writer || MoveFileExW(other.c_str(), script.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  };

  std::wstring line =
      L"\"" + fs::path(ORVAN_TEST_INSTALL_ONCE).native() + L"\" \"" + script.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &created))
      << GetLastError();
  const os::OwnedHandle program(created.hProcess);
  const os::OwnedHandle thread(created.hThread);
  ASSERT_EQ(WaitForSingleObject(program.get(), 60'000), WAIT_OBJECT_0);
  DWORD status = 99;
  GetExitCodeProcess(program.get(), &status);
  ASSERT_EQ(status, 0u) << "the hand-off failed";

  ASSERT_TRUE(appears(folder_ / "started.txt"));
  EXPECT_FALSE(replace()) << "the script could be replaced while it runs";
  std::ofstream(folder_ / "go.txt") << "go";
  ASSERT_TRUE(appears(folder_ / "finished.txt"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the script closes its file
  std::ifstream finished(folder_ / "finished.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(finished), {}), "verified\r\n");
  bool replaced = false;
  for (int tries = 0; tries < 300 && !replaced; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    replaced = replace();
  }
  EXPECT_TRUE(replaced) << "the pin outlived the interpreter";
}

// Text the system would get otherwise than given is refused before anything
// starts: an argument that isn't UTF-8 is never turned into another path.
TEST_F(StartedProcesses, AnArgumentThatIsNotUtf8IsRefused) {
  const fs::path folder = folder_ / "marker";
  const os::StartRequest request{.target = os::StartRequest::Target::system_program,
                                 .program = "cmd",
                                 .arguments = {"/C", "mkdir", os::Argument("x\xff\xfe", true)},
                                 .flags = os::kCreateNoWindow};
  const Status started = os::system_launcher().start(request);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), os::kArgumentNotIntact);
}

// A folder of PATH whose name holds an unpaired surrogate is searched as
// itself: a program planted in the folder named with U+FFFD in its place is
// never found.
TEST_F(StartedProcesses, APathFolderWithAnUnpairedSurrogateIsNotReadAsAnother) {
  const fs::path planted = folder_ / std::wstring(L"bin \xFFFD");
  fs::create_directories(planted);
  fs::copy_file(ORVAN_TEST_INSTALLER, planted / "orvan-planted-program.exe");
  std::vector<wchar_t> saved(32768);
  const DWORD length =
      GetEnvironmentVariableW(L"PATH", saved.data(), static_cast<DWORD>(saved.size()));
  const std::wstring unpaired = (folder_ / std::wstring(L"bin \xD800")).native();
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", unpaired.c_str()));
  const os::StartRequest request{.target = os::StartRequest::Target::system_program,
                                 .program = "orvan-planted-program",
                                 .arguments = {},
                                 .flags = os::kCreateNoWindow};
  const Status started = os::system_launcher().start(request);
  SetEnvironmentVariableW(L"PATH", length > 0 ? saved.data() : nullptr);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), os::kProgramNotFound);
}

// A program whose path holds an unpaired surrogate is started by that very
// path, never by the path with U+FFFD in its place.
TEST_F(StartedProcesses, AProgramPathWithAnUnpairedSurrogateStartsThatProgram) {
  const fs::path folder = folder_ / std::wstring(L"half \xD800 here");
  std::error_code error;
  if (!fs::create_directories(folder, error))
    GTEST_SKIP() << "the file system takes no such name: " << error.message();
  const fs::path installer = folder / "OrvanBrowserSetup-1.4.2.exe";
  fs::copy_file(ORVAN_TEST_INSTALLER, installer);
  const Status started =
      os::system_launcher().start(*installer_start(staged(kBrowserId, installer), installer));
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(appears(fs::path(installer) += ".ran"));
}

// app_launch with this system's roots, final paths and launcher. The
// browser's entry comes from an exported profile file in the test's folder,
// so the real registry, shared with other tests, is left alone.
class LaunchingTheBrowser : public StartedProcesses {
 protected:
  // The browser (the stand-in installer) put into `folder`, and the answer to launching it.
  Result<Json> launch_from(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(ORVAN_TEST_INSTALLER, folder / "orvan-browser.exe",
                  fs::copy_options::overwrite_existing);
    std::string location = os::path_to_utf8_lossy(folder);
    for (auto at = location.find('\\'); at != std::string::npos; at = location.find('\\', at + 2))
      location.insert(at, 1, '\\');
    std::ofstream(folder_ / "NTUSER.reg", std::ios::binary | std::ios::trunc)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OrvanBrowser]\r\n"
           "\"DisplayName\"=\"Orvan Browser\"\r\n\"DisplayVersion\"=\"1.4.2\"\r\n"
           "\"InstallLocation\"=\""
        << location << "\"\r\n";
    const test::FakeEnvironment profile({{"USERPROFILE", os::path_to_utf8_lossy(folder_)}});
    const os::ProfileRegFileRegistry registry(profile, os::system_files());
    const ProbeSources probes{registry, os::system_environment(), os::system_files()};
    const LaunchContext context{.probes = probes,
                                .environment = os::system_environment(),
                                .launcher = os::system_launcher(),
                                .final_path = os::final_path_of_file,
                                .separator = '\\'};
    return app_launch(context, kBrowserId);
  }

  // A folder of this test's own under the folder a root variable names, removed afterwards.
  fs::path under_root(std::string_view variable, std::string_view suffix = "") {
    const auto root = os::system_environment().variable(variable);
    EXPECT_TRUE(root.has_value()) << variable;
    const std::string name = "Orvan Browser Test " + std::to_string(GetCurrentProcessId());
    const fs::path folder = os::path_from_utf8(root.value_or("C:\\") + std::string(suffix)) / name;
    made_.push_back(suffix.empty() ? folder : folder.parent_path());
    return folder;
  }

  void TearDown() override {
    std::error_code ignored;
    for (const auto& folder : made_) fs::remove_all(folder, ignored);
    StartedProcesses::TearDown();
  }

  std::vector<fs::path> made_;
};

TEST_F(LaunchingTheBrowser, StartsItUnderTheProfile) {
  const fs::path folder = under_root("USERPROFILE") / "AppData" / "Local" / "Programs";
  ASSERT_EQ(launch_from(folder), Json("launched"));
  EXPECT_TRUE(appears(folder / "orvan-browser.exe.ran"));
}

TEST_F(LaunchingTheBrowser, StartsItUnderProgramFiles) {
  const fs::path folder = under_root("ProgramFiles");
  ASSERT_EQ(launch_from(folder), Json("launched"));
  EXPECT_TRUE(appears(folder / "orvan-browser.exe.ran"));
}

TEST_F(LaunchingTheBrowser, RefusesAFolderBesideARoot) {
  // "C:\Program Files Evil" starts with the text of "C:\Program Files" but is not inside it.
  const fs::path folder = under_root("ProgramFiles", " Evil");
  const auto answer = launch_from(folder);
  ASSERT_FALSE(answer.has_value()) << answer->dump();
  EXPECT_EQ(answer.error(), kNotExpectedLocation);
  EXPECT_FALSE(fs::exists(folder / "orvan-browser.exe.ran"));
}

}  // namespace
}  // namespace orvan
