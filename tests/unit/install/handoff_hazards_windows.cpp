// What may stand at the staged path by the time the user confirms, beyond a
// changed file: a named pipe that never sends a byte is refused at once,
// without waiting on it.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <string>

#include "install/handoff.hpp"
#include "release/signature.hpp"
#include "support/install_fakes.hpp"

namespace orvan {
namespace {

using namespace std::chrono_literals;

TEST(StagedFileHazard, ANamedPipeIsRefusedPromptlyAndNothingStarts) {
  const std::wstring name = L"\\\\.\\pipe\\orvan-staged-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 4,
                                 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  const std::string bytes = "installer";
  StagingSlot slot;
  slot.update([&](std::optional<Staged>& s) noexcept {
    s = Staged{"orvan-browser-windows", "1.4.2", std::filesystem::path(name), sha256_hex(bytes),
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

}  // namespace
}  // namespace orvan
