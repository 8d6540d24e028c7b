/*
 * Checks two path lookups on POSIX: the final path of a FIFO, which must come without waiting for
 * a writer, and the temporary folder, which follows TMPDIR and falls back to /tmp when it is
 * unset. The TMPDIR cases change the environment of the whole process, so each sits in a block
 * whose guard restores the old value.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "os/files/paths.hpp"

namespace orvan::os {
namespace {

// TMPDIR set for one test and put back afterwards.
class TmpDir {
 public:
  explicit TmpDir(const char* value) {
    // The old value is copied before setenv, which may invalidate the pointer getenv gave.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    if (value) {
      setenv("TMPDIR", value, 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ~TmpDir() {
    if (old_) {
      setenv("TMPDIR", old_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(PosixPaths, TheFinalPathOfAFifoNobodyWritesComesAtOnce) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvan-final-path-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path fifo = folder / "orvan-browser.exe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer opens it, so the call runs on a
  // thread of its own.
  auto answer = std::async(std::launch::async, [&] { return final_path_of_file(fifo); });
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // With O_NONBLOCK this open fails at once if no reader is there. Without a release,
    // answer.get() would hang.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // ends the stuck open
    if (writer >= 0) ::close(writer);
    ADD_FAILURE() << "final_path_of_file waited for a writer";
  }
  EXPECT_EQ(answer.get(), std::filesystem::canonical(fifo));
  std::filesystem::remove_all(folder);
}

TEST(PosixPaths, TempFolderIsTmpDirOrTmp) {
  {
    TmpDir tmpdir(ORVAN_TEST_FIXTURES);
    EXPECT_EQ(temp_folder(), std::filesystem::path(ORVAN_TEST_FIXTURES));
  }
  {
    TmpDir tmpdir(nullptr);
    EXPECT_EQ(temp_folder(), std::filesystem::path("/tmp"));
  }
  {
    // A TMPDIR that names no folder is an error; it does not fall back to /tmp.
    TmpDir tmpdir(ORVAN_TEST_FIXTURES "/no-such-folder");
    EXPECT_EQ(temp_folder(), fail("no temporary folder is known"));
  }
}

}  // namespace
}  // namespace orvan::os
