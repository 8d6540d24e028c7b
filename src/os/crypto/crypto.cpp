// The parts of the crypto seam that every backend shares.
#include "os/crypto/crypto.hpp"

namespace orvan::os {

bool Sha256::update(std::string_view bytes) noexcept {
  return update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) noexcept {
  Sha256 hash;
  // The result of update can be ignored: a hash that failed there gives no digest from finish.
  hash.update(bytes);
  return hash.finish();
}

std::optional<Sha256Digest> sha256(std::string_view bytes) noexcept {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

std::string digest_hex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * kSha256Size);
  // The high four bits come first, so 0xAF is written "af" and each byte gives two digits, leading
  // zeros kept.
  for (std::uint8_t b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  return hex;
}

std::string sha256_hex(std::string_view bytes) {
  const auto digest = sha256(bytes);
  // An empty string can't be mistaken for a digest, which has 64 digits.
  if (!digest) return {};
  return digest_hex(*digest);
}

}  // namespace orvan::os
