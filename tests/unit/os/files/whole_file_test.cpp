/*
 * Reads whole files back, expecting their exact bytes, or an empty optional for a folder or a
 * missing path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "os/files/file_reader.hpp"
#include "os/files/files.hpp"
#include "support/temp_folder_fixture.hpp"

namespace orvan {
namespace {

using ReadWholeFile = test::TempFolderFixture;

TEST_F(ReadWholeFile, GivesEveryByte) {
  // Six bytes with the length given, since the NUL after 'a' would otherwise end the string.
  const std::string bytes("a\0b\r\n\xFF", 6);
  std::ofstream(root_ / "f", std::ios::binary) << bytes;
  EXPECT_EQ(os::read_file(root_ / "f"), bytes);
  std::ofstream(root_ / "empty", std::ios::binary).close();  // an empty file
  // An empty file gives an empty string, distinct from the nullopt of a failed read.
  EXPECT_EQ(os::read_file(root_ / "empty"), "");
}

TEST_F(ReadWholeFile, AFolderOrAMissingFileGivesNothingAndNeverThrows) {
  EXPECT_EQ(os::read_file(root_), std::nullopt);
  EXPECT_EQ(os::read_file(root_ / "missing"), std::nullopt);
  EXPECT_EQ(os::system_files().read_file(root_), std::nullopt);
}

}  // namespace
}  // namespace orvan
