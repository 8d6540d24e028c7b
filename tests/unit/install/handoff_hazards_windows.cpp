// What may stand at the staged path by the time the user confirms, beyond a
// changed file: a named pipe that never sends a byte is refused at once,
// without waiting on it. And what another program of the user's may do to the
// staged file meanwhile: hold it open for writing, rename other bytes over it
// while it is read and started, or take a path no text can carry.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "install/handoff.hpp"
#include "os/crypto/crypto.hpp"
#include "os/win32_owned.hpp"
#include "support/install_fakes.hpp"

namespace orvan {
namespace {

using namespace std::chrono_literals;
using os::own_file_handle;
using os::OwnedHandle;

TEST(StagedFileHazard, ANamedPipeIsRefusedPromptlyAndNothingStarts) {
  const std::wstring name = L"\\\\.\\pipe\\orvan-staged-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 4,
                                 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  const std::string bytes = "installer";
  StagingSlot slot;
  slot.update([&](std::optional<Staged>& s) noexcept {
    s = Staged{"orvan-browser-windows", "1.4.2", std::filesystem::path(name), os::sha256_hex(bytes),
               bytes.size()};
  });

  test::RecordingLauncher launcher;
  auto answer = std::async(std::launch::async, [&] {
    return update_install(slot, "orvan-browser-windows", launcher, [] {});
  });
  if (answer.wait_for(20s) != std::future_status::ready) {
    // The server end going away ends a read that waits on the pipe.
    DisconnectNamedPipe(pipe);
    ADD_FAILURE() << "update_install blocked on a named pipe";
  }
  const Result<Json> result = answer.get();
  CloseHandle(pipe);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "staged file changed since download — refusing");
  EXPECT_TRUE(launcher.started.empty());
}

namespace fs = std::filesystem;

class PinnedStagedFile : public ::testing::Test {
 protected:
  Staged stage(const std::string& id, const std::string& file, const fs::path& folder) {
    const fs::path path = folder / file;
    test::write_file(path, "verified bytes");
    Staged record{id, "1.4.2", path, os::sha256_hex("verified bytes"), 14};
    slot_.update([&](std::optional<Staged>& s) noexcept { s = record; });
    return record;
  }
  Result<Json> install(const std::string& id) {
    return update_install(slot_, id, launcher_, [] {});
  }
  // Whether other bytes can be renamed over the file now.
  bool replaceable(const fs::path& path) {
    const fs::path other = folder_.path() / "other";
    test::write_file(other, "other bytes");
    return MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }

  test::TempFolder folder_{"handoff-pinned"};
  StagingSlot slot_;
  test::RecordingLauncher launcher_;
};

TEST_F(PinnedStagedFile, AFileHeldOpenForWritingIsRefusedAndNothingStarts) {
  const Staged staged =
      stage("orvan-browser-windows", "OrvanBrowserSetup-1.4.2.exe", folder_.path());
  const OwnedHandle writer = own_file_handle(
      CreateFileW(staged.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer) << GetLastError();
  const Result<Json> answer = install("orvan-browser-windows");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().ends_with(" (os error 32)")) << answer.error();
  EXPECT_TRUE(launcher_.started.empty());
}

// A watcher that renames other bytes over the staged file again and again
// from the moment the digest was compared, while the installer starts: what
// starts is what was hashed, never the other bytes.
TEST_F(PinnedStagedFile, BytesRenamedOverTheFileAsItStartsNeverLand) {
  const Staged staged = stage("orvan-nessik-node", "OrvanNessikNodeSetup.cmd", folder_.path());
  const fs::path foreign = folder_.path() / "planted.cmd";
  std::atomic<bool> go = false, stop = false;
  std::atomic<int> tries = 0, swaps = 0;
  std::thread watcher([&] {
    while (!stop) {
      if (!go) continue;
      test::write_file(foreign, "planted bytes!");
      ++tries;
      if (MoveFileExW(foreign.c_str(), staged.path.c_str(), MOVEFILE_REPLACE_EXISTING)) ++swaps;
    }
  });
  launcher_.before_start = [&](const os::StartRequest&) {
    go = true;
    while (tries < 20) std::this_thread::yield();
  };
  const Result<Json> answer = install("orvan-nessik-node");
  stop = true;
  watcher.join();
  ASSERT_EQ(answer, Json("1.4.2"));
  ASSERT_EQ(launcher_.started_bytes.size(), 1u);
  EXPECT_EQ(launcher_.started_bytes[0], "verified bytes");
  EXPECT_EQ(swaps, 0);
}

// An interpreter opens the file by its path after its start: the file stays
// pinned after the answer. An .exe is mapped by then and is let go at once.
TEST_F(PinnedStagedFile, AnInterpretersFileStaysPinnedAfterTheAnswerAnExeIsLetGo) {
  const Staged script = stage("orvan-nessik-node", "OrvanNessikNodeSetup.cmd", folder_.path());
  ASSERT_EQ(install("orvan-nessik-node"), Json("1.4.2"));
  EXPECT_FALSE(replaceable(script.path));
  EXPECT_EQ(test::read_file(script.path), "verified bytes");

  const Staged exe = stage("orvan-browser-windows", "OrvanBrowserSetup-1.4.2.exe", folder_.path());
  ASSERT_EQ(install("orvan-browser-windows"), Json("1.4.2"));
  EXPECT_TRUE(replaceable(exe.path));
}

// How each kind is handed a path with an unpaired surrogate, whether or not
// this file system can hold one: a program by that very path, an
// interpreter's file not at all.
TEST(UnpairedSurrogate, AProgramKeepsItsPathAnInterpretersFileIsRefused) {
  const fs::path folder = fs::path(L"C:\\Users\\half \xD800 here") / "updates";
  const auto exe = installer_start(
      Staged{"orvan-browser-windows", "1", folder / "Setup.exe", "", 0}, folder / "Setup.exe");
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(exe->program.native(), (folder / "Setup.exe").native());
  for (const std::string file : {"OrvanNessikNodeSetup.cmd", "OrvanShellSetup.msi", "Setup.cmd"}) {
    const std::string id =
        file.starts_with("OrvanNessik") ? "orvan-nessik-node" : "orvan-shell-windows";
    const auto refused = installer_start(Staged{id, "1", folder / file, "", 0}, folder / file);
    ASSERT_FALSE(refused) << file;
    EXPECT_EQ(refused.error(), kStagingPathNotIntact) << file;
  }
}

// A staging folder whose name holds an unpaired surrogate: an installer
// started by its path gets that very path; one that an interpreter opens would
// have to be named in text, which can't carry it, so it is refused.
TEST_F(PinnedStagedFile, AnUnpairedSurrogateInTheFolderIsPassedIntactOrRefused) {
  const fs::path folder = folder_.path() / std::wstring(L"half \xDC00 here");
  std::error_code error;
  if (!fs::create_directories(folder, error))
    GTEST_SKIP() << "the file system takes no such name: " << error.message();
  const Staged exe = stage("orvan-browser-windows", "OrvanBrowserSetup-1.4.2.exe", folder);
  ASSERT_EQ(install("orvan-browser-windows"), Json("1.4.2"));
  ASSERT_EQ(launcher_.started.size(), 1u);
  EXPECT_EQ(launcher_.started[0].program, exe.path);
  for (const std::string file : {"OrvanNessikNodeSetup.cmd", "OrvanShellSetup.msi"}) {
    const std::string id =
        file.starts_with("OrvanNessik") ? "orvan-nessik-node" : "orvan-shell-windows";
    stage(id, file, folder);
    EXPECT_EQ(install(id).error(), kStagingPathNotIntact) << file;
  }
  EXPECT_EQ(launcher_.started.size(), 1u);
}

}  // namespace
}  // namespace orvan
