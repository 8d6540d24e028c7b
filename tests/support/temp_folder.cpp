#include "support/temp_folder.hpp"

#include <unistd.h>

#include <random>
#include <system_error>

namespace orvan::test {
namespace {

// A mark of its own for each folder, so that each test of a program run in
// one process gets a folder of its own: a file an earlier test left pinned
// (the hand-off keeps an interpreter's file for minutes) stays out of its way.
std::string folder_mark() {
  std::random_device random;
  return std::to_string(random()) + std::to_string(random());
}

}  // namespace

TempFolder::TempFolder(const std::string& name)
    : path_(std::filesystem::temp_directory_path() /
            ("orvan-" + name + "-" + std::to_string(getpid()) + "-" + folder_mark())) {
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace orvan::test
