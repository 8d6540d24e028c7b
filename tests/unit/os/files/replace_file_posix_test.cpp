// Who may read what replace_file writes: a staged installer its owner alone,
// a document to be served everyone, whatever the file it replaces allowed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "os/files/replace_file.hpp"
#include "support/temp_folder_fixture.hpp"

namespace orvan::os {
namespace {

using ReplaceFileModes = test::TempFolderFixture;

unsigned mode_of(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 0777U : 0U;
}

TEST_F(ReplaceFileModes, AreTheOwnersAloneUnlessEveryoneMayRead) {
  struct Case {
    FileReaders readers;
    unsigned before;  // the mode of the file replaced; 0: none there
    unsigned after;
  };
  for (const Case& c :
       {Case{FileReaders::owner, 0, 0600}, Case{FileReaders::owner, 0644, 0600},
        Case{FileReaders::everyone, 0, 0644}, Case{FileReaders::everyone, 0600, 0644}}) {
    const std::filesystem::path file = root_ / "latest.json";
    std::filesystem::remove(file);
    if (c.before != 0) {
      std::ofstream(file) << "old";
      ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
    }
    ASSERT_TRUE(replace_file(file, "{}\n", c.readers));
    EXPECT_EQ(mode_of(file), c.after) << static_cast<int>(c.readers) << " over " << c.before;
  }
}

}  // namespace
}  // namespace orvan::os
