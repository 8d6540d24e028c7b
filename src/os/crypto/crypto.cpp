// The parts of the crypto seam that every backend shares.
#include "os/crypto/crypto.hpp"

namespace orvan::os {

bool Sha256::update(std::string_view bytes) noexcept {
  return update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) noexcept {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

std::optional<Sha256Digest> sha256(std::string_view bytes) noexcept {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

}  // namespace orvan::os
