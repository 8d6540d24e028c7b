#include "release/signature.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "os/crypto/crypto.hpp"
#include "release/base64.hpp"

namespace orvan {
namespace {

// The order n of the P-256 group, big-endian.
constexpr std::array<std::uint8_t, os::kP256CoordinateSize> kP256Order = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// r or s as a 32-byte big-endian number must lie in 1 .. n-1.
bool is_scalar_in_range(std::span<const std::uint8_t> scalar) {
  // Zero needs its own test because it also sorts below the order.
  bool is_zero = std::ranges::all_of(scalar, [](std::uint8_t b) { return b == 0; });
  // Equal-length big-endian byte strings compare as their numbers do.
  bool below_order = std::ranges::lexicographical_compare(scalar, kP256Order);
  return !is_zero && below_order;
}

// A JSON number as signed: integers as their digits, other numbers in the
// shortest form that reads back to the same double. (Integers too wide for
// 64 bits are read as their digits, not as numbers: see field_text.)
std::string number_text(const Json& number) {
  // Unsigned comes first because the library counts unsigned values as integers too, and
  // 9223372036854775808 or more doesn't fit the signed type used on the next line.
  if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
  if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
  // The shortest form of a double takes at most 24 characters, so 32 are enough.
  std::array<char, 32> buffer{};
  auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), number.get<double>());
  return std::string(buffer.data(), error == std::errc{} ? end : buffer.data());
}

std::optional<std::string> field_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return number_text(value);
  // An integer beyond the 64-bit ranges, signed as the digits it was written with.
  if (const auto digits = json_integer_text(value)) return std::string(*digits);
  return std::nullopt;
}

Status check_block_header(const Json* block, std::string_view pinned_key) {
  // A block that isn't an object has no members: it passes the status check
  // and fails at "alg".
  const Json* status = json_member(*block, "status");
  // Only a status that is a string other than kSignedStatus fails here; a missing status, or one
  // of another type, is left to the checks below.
  if (status != nullptr && status->is_string() && status->get<std::string>() != kSignedStatus)
    return fail("unsigned");
  if (json_string_member(*block, "alg") != kSignatureAlg) return fail("wrong alg");
  // The block's key is only compared as text. Verification uses the pinned point, never a key
  // taken from the document.
  if (json_string_member(*block, "publicKey") != pinned_key)
    return fail("signed by a different key");
  return {};
}

}  // namespace

std::string publisher_key_fingerprint(std::string_view key_text) {
  return os::sha256_hex(key_text);
}

std::optional<std::string> signed_text(std::string_view schema,
                                       std::span<const std::string_view> fields,
                                       const Json& params) {
  // A version field of 1.2.0 under schema "s/1" gives the lines "schema s/1" and "version 1.2.0",
  // each ended by a line feed, the last one included.
  std::string text = "schema ";
  text += schema;
  text += '\n';
  for (std::string_view name : fields) {
    const Json* value = json_member(params, name);
    if (value == nullptr) return std::nullopt;
    std::optional<std::string> rendered = field_text(*value);
    // A line feed inside a value could pass for the start of another field: version "1\nfile x"
    // would read like two signed lines.
    if (!rendered || rendered->find('\n') != std::string::npos) return std::nullopt;
    text += name;
    text += ' ';
    text += *rendered;
    text += '\n';
  }
  return text;
}

// Each string is followed by a line feed, so ["a", "b"] gives "a\nb\n"; anything but an array
// gives empty text.
std::string table_text(const Json& table) {
  std::string text;
  if (!table.is_array()) return text;
  for (const Json& line : table) {
    if (!line.is_string()) continue;
    text += line.get_ref<const std::string&>();
    text += '\n';
  }
  return text;
}

Status verify_signed(const Json& document, std::string_view signed_text,
                     const PinnedKey& pinned_key) {
  const Json* block = json_member(document, "signature");
  if (block == nullptr) return fail("unsigned");
  if (Status header = check_block_header(block, pinned_key.text()); !header) return header;

  const os::P256PublicKey* key = pinned_key.point();
  if (key == nullptr) return fail("bad key");

  std::optional<std::vector<std::uint8_t>> value =
      decode_base64(json_string_member(*block, "value").value_or(""));
  if (!value || value->size() != os::kP256SignatureSize) return fail("bad signature");
  std::span<const std::uint8_t> rs(*value);
  // r is the first half of the signature and s the last, and each must be in range before the key
  // is asked to verify.
  if (!is_scalar_in_range(rs.first(os::kP256CoordinateSize)) ||
      !is_scalar_in_range(rs.last(os::kP256CoordinateSize)))
    return fail("bad signature");

  const auto digest = os::sha256(signed_text);
  if (!digest || !key->verify(*digest, os::P256Signature(value->data(), os::kP256SignatureSize)))
    return fail("signature invalid");
  return {};
}

}  // namespace orvan
