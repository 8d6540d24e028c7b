// The node script's CLIENT_VERSION reader, on the script's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "inventory/installed.hpp"

namespace {

// One file, the script, holding the input.
class OneFile final : public orvan::os::FileSystem {
 public:
  explicit OneFile(std::string bytes) : bytes_(std::move(bytes)) {}
  bool is_regular_file(const std::filesystem::path&) const override { return true; }
  bool is_directory(const std::filesystem::path&) const override { return false; }
  // The path is ignored, so whichever file the reader asks for, it gets the fuzzer's bytes.
  std::optional<std::string> read_file(const std::filesystem::path&) const override {
    return bytes_;
  }

 private:
  std::string bytes_;
};

// The alphabet is spelled out here rather than shared with the reader, so a reader that lets
// another character through is noticed.
bool is_version_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const OneFile files(std::string(reinterpret_cast<const char*>(data), size));
  const auto version = orvan::read_client_version(files, "orvan_nessik_node.py");
  // Finding no version is a valid outcome for arbitrary bytes. Only a version that is returned has
  // to be nonempty and within the alphabet.
  if (!version) return 0;
  if (version->empty()) std::abort();
  for (char c : *version)
    if (!is_version_character(c)) std::abort();
  return 0;
}
