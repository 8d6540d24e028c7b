// What may stand at the staged path by the time the user confirms, beyond a
// changed file: a FIFO nobody writes, a link to an endless device, a huge
// sparse file. Each is refused at once, without reading it through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "base/utf.hpp"
#include "install/handoff.hpp"
#include "os/crypto/crypto.hpp"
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
    s = Staged{"orvan-browser-windows", "1.4.2", path, os::sha256_hex(bytes), bytes.size()};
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

// The staged record of `bytes` written at `path`, in the slot.
void stage(StagingSlot& slot, const std::string& id, const fs::path& path,
           const std::string& bytes) {
  test::write_file(path, bytes);
  slot.update([&](std::optional<Staged>& s) noexcept {
    s = Staged{id, "1.4.2", path, os::sha256_hex(bytes), bytes.size()};
  });
}

// Another process of the user's watching the staging folder: the moment the
// staged file is closed after a read, it renames other bytes over it.
class SwapOnClose {
 public:
  SwapOnClose(const fs::path& staged, const fs::path& foreign)
      : inotify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (inotify_ >= 0)
      ::inotify_add_watch(inotify_, staged.parent_path().c_str(), IN_CLOSE_NOWRITE);
    watcher_ = std::thread([this, staged, foreign] {
      if (wait_for_close(staged.filename()))
        swapped_ = ::rename(foreign.c_str(), staged.c_str()) == 0;
      done_ = true;
    });
  }
  ~SwapOnClose() {
    stop_ = true;
    watcher_.join();
    if (inotify_ >= 0) ::close(inotify_);
  }
  SwapOnClose(const SwapOnClose&) = delete;
  SwapOnClose& operator=(const SwapOnClose&) = delete;

  // Whether the swap was made, once the watcher has acted (at most a few seconds).
  bool swapped() {
    for (int tries = 0; tries < 500 && !done_; ++tries) std::this_thread::sleep_for(10ms);
    return swapped_;
  }

 private:
  bool wait_for_close(const fs::path& name) {
    alignas(inotify_event) char buffer[4096];
    while (!stop_ && inotify_ >= 0) {
      pollfd ready{.fd = inotify_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name == event->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

  int inotify_;
  std::atomic<bool> stop_ = false, done_ = false, swapped_ = false;
  std::thread watcher_;
};

TEST(StagedFileSwap, BytesRenamedOverTheFileTheMomentItClosesNeverStart) {
  test::TempFolder folder("handoff-swap");
  const fs::path staged = folder.path() / "updates" / "OrvanNessikNodeSetup.cmd";
  const fs::path foreign = folder.path() / "planted.cmd";
  StagingSlot slot;
  stage(slot, "orvan-nessik-node", staged, "@echo verified\r\n");
  test::write_file(foreign, "@echo planted!\r\n");
  SwapOnClose watcher(staged, foreign);

  test::RecordingLauncher launcher;
  bool swapped = false;
  // The started program reads the file once the watcher has had its moment.
  launcher.before_start = [&](const os::StartRequest&) { swapped = watcher.swapped(); };
  EXPECT_EQ(update_install(slot, "orvan-nessik-node", launcher, [] {}), Json("1.4.2"));
  EXPECT_TRUE(swapped) << "the watcher never saw the file closed";
  ASSERT_EQ(launcher.started_bytes.size(), 1u);
  EXPECT_EQ(launcher.started_bytes[0], "@echo verified\r\n");
  EXPECT_EQ(test::read_file(staged), "@echo planted!\r\n");  // the name was taken, the start not
}

// A data folder whose path isn't UTF-8 (a Latin-1 byte): the opener gets a
// path that names the hashed bytes, never the path converted, where another
// file may be waiting.
TEST(StagedFileSwap, AFolderThatIsNotUtf8NeverHandsOverTheConvertedPath) {
  test::TempFolder folder("handoff-latin1");
  const std::string latin1 = folder.path().native() +
                             "/donn\xe9"
                             "es";
  ASSERT_NE(utf8_with_replacements(latin1), latin1);
  for (const std::string file :
       {"OrvanNessikNodeSetup.cmd", "OrvanShellSetup.msi", "OrvanShellSetup.exe"}) {
    const std::string id =
        file.starts_with("OrvanNessik") ? "orvan-nessik-node" : "orvan-shell-windows";
    StagingSlot slot;
    stage(slot, id, fs::path(latin1) / file, "verified");
    test::write_file(fs::path(utf8_with_replacements(latin1)) / file, "planted!");
    test::RecordingLauncher launcher;
    EXPECT_EQ(update_install(slot, id, launcher, [] {}), Json("1.4.2")) << file;
    ASSERT_EQ(launcher.started_bytes.size(), 1u);
    EXPECT_EQ(launcher.started_bytes[0], "verified") << file;
  }
}

// The descriptor of this process's memory copy of a staged file, if any.
std::optional<int> staged_copy_descriptor() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.native().starts_with("/memfd:orvan-staged"))
      return std::stoi(entry.path().filename().native());
  }
  return std::nullopt;
}

// Another process of the user's that writes its own bytes into the copy
// through /proc, again and again, from the moment the copy exists: whatever
// lands, the start is refused or starts the verified bytes.
TEST(StagedFileSwap, BytesWrittenIntoTheCopyAsItIsMadeNeverStart) {
  test::TempFolder folder("handoff-copy-writer");
  const fs::path staged = folder.path() / "updates" / "OrvanNessikNodeSetup.cmd";
  const std::string verified(std::size_t{16} << 20, 'v');
  StagingSlot slot;
  stage(slot, "orvan-nessik-node", staged, verified);
  std::atomic<bool> stop = false;
  std::atomic<int> landed = 0;
  std::thread writer([&] {
    while (!stop) {
      const auto fd = staged_copy_descriptor();
      if (!fd) continue;
      const std::string name = "/proc/self/fd/" + std::to_string(*fd);
      const int copy = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
      if (copy < 0) continue;
      while (!stop && ::pwrite(copy, "planted", 7, 0) == 7) ++landed;
      ::close(copy);
    }
  });
  test::RecordingLauncher launcher;
  const Result<Json> answer = update_install(slot, "orvan-nessik-node", launcher, [] {});
  stop = true;
  writer.join();
  if (answer) {
    ASSERT_EQ(launcher.started_bytes.size(), 1u);
    EXPECT_TRUE(launcher.started_bytes[0] == verified)
        << "started other bytes; writes landed: " << landed;
  } else {
    EXPECT_EQ(answer.error(), "staged file changed since download — refusing");
    EXPECT_TRUE(launcher.started.empty());
  }
}

// A desktop's opener as `gio open` is: the handler it starts has none of its
// descriptors, and reads the path it was given only once the opener and the
// hand-off are done (told by a file the test writes). Every kind of staged
// file reaches it as the verified bytes.
class StandInOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    test::write_file(opener_, R"(#!/bin/sh
python3 -c '
import os, sys, time
os.closerange(3, 65536)
path, out, go = sys.argv[1:4]
while not os.path.exists(go):
    time.sleep(0.02)
try:
    data = open(path, "rb").read()
except OSError as e:
    data = ("unreadable: %s" % e).encode()
with open(out + ".part", "wb") as f:
    f.write(data)
os.rename(out + ".part", out)
' "$1" "$0.out" "$0.go" </dev/null >/dev/null 2>&1 &
printf %s "$1" > "$0.path"
)");
    fs::permissions(opener_, fs::perms::owner_all);
    ::setenv("PATH", (opener_.parent_path().native() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  // What the handler read, once told to read.
  std::optional<std::string> handler_read() {
    test::write_file(fs::path(opener_) += ".go", "");
    const fs::path out = fs::path(opener_) += ".out";
    for (int tries = 0; tries < 1500 && !fs::exists(out); ++tries)
      std::this_thread::sleep_for(20ms);
    if (!fs::exists(out)) return std::nullopt;
    return test::read_file(out);
  }

  // The process that holds the copy the handler was given lingers for a
  // while; the test ends it once the handler has read.
  void end_holder() {
    const std::string path = test::read_file(fs::path(opener_) += ".path");
    int pid = 0;
    if (std::sscanf(path.c_str(), "/proc/%d/fd/", &pid) == 1 && pid > 1) ::kill(pid, SIGTERM);
  }

  test::TempFolder folder_{"handoff-opener"};
  fs::path opener_ = folder_.path() / "bin" / "xdg-open";
  std::string saved_path_;
};

TEST_F(StandInOpener, AHandlerWithoutTheDescriptorReadsTheVerifiedBytes) {
  for (const auto& [id, file] : {std::pair{"orvan-nessik-node", "OrvanNessikNodeSetup.cmd"},
                                 std::pair{"orvan-shell-windows", "OrvanShellSetup-0.2.0.exe"}}) {
    fs::remove(fs::path(opener_) += ".go");
    fs::remove(fs::path(opener_) += ".out");
    StagingSlot slot;
    stage(slot, id, folder_.path() / "updates" / file, std::string("verified ") + file);
    EXPECT_EQ(update_install(slot, id, os::system_launcher(), [] {}), Json("1.4.2")) << file;
    EXPECT_EQ(handler_read(), std::string("verified ") + file);
    end_holder();
  }
}

}  // namespace
}  // namespace orvan
