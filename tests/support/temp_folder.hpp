#pragma once
// A folder of its own under the system's temporary folder, removed with
// everything in it afterwards.
#include <filesystem>
#include <string>

namespace orvan::test {

class TempFolder {
 public:
  explicit TempFolder(const std::string& name = "test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string text() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace orvan::test
