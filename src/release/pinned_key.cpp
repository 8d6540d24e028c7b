/*
 * Decodes and validates the configured key text once, at construction; a wrong encoding, length or
 * point leaves a null point instead of throwing.
 */
#include "release/pinned_key.hpp"

#include <optional>
#include <vector>

#include "release/base64.hpp"

namespace orvan {
namespace {

std::shared_ptr<const os::P256PublicKey> import_point(const std::string& text) {
  const std::optional<std::vector<std::uint8_t>> bytes = decode_base64(text);
  if (!bytes || bytes->size() != os::kP256PointSize) return nullptr;
  auto point =
      std::make_shared<const os::P256PublicKey>(os::P256Point(bytes->data(), os::kP256PointSize));
  if (!point->valid()) return nullptr;
  return point;
}

}  // namespace

// text_ must stay declared before point_: members are initialized in declaration order, and
// import_point reads text_ after the parameter has been moved from.
PinnedKey::PinnedKey(std::string text) : text_(std::move(text)), point_(import_point(text_)) {}

}  // namespace orvan
