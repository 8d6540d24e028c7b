// The node script's CLIENT_VERSION reader, on the script's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "inventory/node_probe.hpp"

namespace {

// One file, the script, holding the input.
class OneFile final : public orvan::os::FileSystem {
 public:
  explicit OneFile(std::string bytes) : bytes_(std::move(bytes)) {}
  bool is_regular_file(const std::filesystem::path&) const override { return true; }
  bool is_directory(const std::filesystem::path&) const override { return false; }
  std::optional<std::string> read_file(const std::filesystem::path&) const override {
    return bytes_;
  }

 private:
  std::string bytes_;
};

// The same bytes handed over in pieces of one size.
class PiecesFile final : public orvan::os::FileSystem {
 public:
  PiecesFile(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  bool is_regular_file(const std::filesystem::path&) const override { return true; }
  bool is_directory(const std::filesystem::path&) const override { return false; }
  std::optional<std::string> read_file(const std::filesystem::path&) const override {
    // Gives nothing, so a version found through this class can only have come from
    // feed_regular_file.
    return std::nullopt;
  }
  bool feed_regular_file(const std::filesystem::path&,
                         const std::function<void(std::string_view)>& consume) const override {
    // The piece size must be above zero or the loop would never advance. Five bytes in pieces of
    // two arrive as 2, 2 and 1, as substr shortens the last.
    for (std::size_t at = 0; at < bytes_.size(); at += piece_) consume(bytes_.substr(at, piece_));
    return true;
  }

 private:
  // A view only: the fuzzer's input must outlive this object.
  std::string_view bytes_;
  std::size_t piece_;
};

// Spelled out as ranges so that the answer depends neither on the locale nor on the sign of char.
bool is_version_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

// Reads the version from the whole input and again from pieces, and aborts if the two differ or if
// a version found is empty or has a character outside the allowed set.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const OneFile files(std::string(reinterpret_cast<const char*>(data), size));
  const auto version = orvan::read_client_version(files, "orvan_nessik_node.py");
  // Read in pieces, wherever they break the text, the answer is the same.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks a size from 1 to 7: 67 gives 1 + 67 % 7 = 5. Empty input has no first
  // byte, so it takes 1.
  const PiecesFile pieces(text, size == 0 ? 1 : 1 + data[0] % 7);
  if (orvan::read_client_version(pieces, "orvan_nessik_node.py") != version) std::abort();
  // Finding no version is a valid outcome once both readings agree on it.
  if (!version) return 0;
  if (version->empty()) std::abort();
  for (char c : *version)
    if (!is_version_character(c)) std::abort();
  return 0;
}
