// What may stand at the staged path by the time the user confirms, beyond a
// changed file: a FIFO nobody writes, a link to an endless device, a huge
// sparse file. Each is refused at once, without reading it through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "install/handoff.hpp"
#include "release/signature.hpp"
#include "support/install_fakes.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Hazard {
  std::string name;
  std::function<void(const fs::path&)> make;
};

class StagedFileHazard : public ::testing::TestWithParam<Hazard> {
 protected:
  test::TempFolder folder_{"handoff-hazard"};
};

// A stuck read would hold the test for ever; a writer opened and closed on
// the FIFO then ends it, so the case fails instead of hanging.
void unblock_a_stuck_reader(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}

TEST_P(StagedFileHazard, IsRefusedPromptlyAndNothingStarts) {
  const fs::path path = folder_.path() / "OrvanBrowserSetup-1.4.2.exe";
  const std::string bytes = "installer";
  test::write_file(path, bytes);
  StagingSlot slot;
  slot.update([&](std::optional<Staged>& s) noexcept {
    s = Staged{"orvan-browser-windows", "1.4.2", path, sha256_hex(bytes), bytes.size()};
  });
  fs::remove(path);
  GetParam().make(path);

  test::RecordingLauncher launcher;
  auto answer = std::async(std::launch::async, [&] {
    return update_install(slot, "orvan-browser-windows", launcher, [] {});
  });
  if (answer.wait_for(20s) != std::future_status::ready) {
    unblock_a_stuck_reader(path);
    ADD_FAILURE() << "update_install blocked on " << GetParam().name;
  }
  const Result<Json> result = answer.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "staged file changed since download — refusing");
  EXPECT_TRUE(launcher.started.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Posix, StagedFileHazard,
    ::testing::Values(Hazard{"FifoNobodyWrites",
                             [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
                      Hazard{"LinkToDevZero",
                             [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
                      Hazard{"LinkToAFifo",
                             [](const fs::path& p) {
                               const fs::path fifo = p.parent_path() / "fifo";
                               ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                               fs::create_symlink(fifo, p);
                             }},
                      Hazard{"SparseTwoGiB",
                             [](const fs::path& p) {
                               test::write_file(p, "installer");
                               fs::resize_file(p, std::uintmax_t{2} << 30);
                             }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvan
