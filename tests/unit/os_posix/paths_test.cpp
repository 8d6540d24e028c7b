/*
 * Checks how temp_folder() answers to TMPDIR when it names a real folder, is unset, or names a
 * folder that doesn't exist.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "os/paths.hpp"

namespace orvan::os {
namespace {

// TMPDIR set for one test and put back afterwards.
class TmpDir {
 public:
  // Null means unset. The old value is copied first, since setenv may invalidate the pointer from
  // getenv.
  explicit TmpDir(const char* value) {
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
    // A TMPDIR that leads nowhere is a failure; /tmp isn't used in its place.
    TmpDir tmpdir(ORVAN_TEST_FIXTURES "/no-such-folder");
    EXPECT_EQ(temp_folder(), fail("no temporary folder is known"));
  }
}

}  // namespace
}  // namespace orvan::os
