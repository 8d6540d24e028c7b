#pragma once
// Publisher signatures: the bytes a signature covers, and the check of a
// manifest's signature block against the one pinned publisher key.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "os/crypto/crypto.hpp"
#include "release/pinned_key.hpp"

namespace orvan {

inline constexpr char kSignatureAlg[] = "ECDSA-P256-SHA256";
inline constexpr char kSignedStatus[] = "SIGNED";

// SHA-256 as 64 lower-case hexadecimal digits; empty in the unlikely case
// that the digest can't be computed, which equals no digest.
std::string sha256_hex(std::string_view bytes);

// The publisher key's fingerprint as users see it: sha256_hex of the key's
// 88-character Base64 text as pinned, not of the decoded point.
std::string publisher_key_fingerprint(std::string_view key_text);

// A digest as 64 lower-case hexadecimal digits, for one hashed in pieces.
std::string digest_hex(const os::Sha256Digest& digest);

// "schema SCHEMA\n" then "NAME VALUE\n" for each field in order. Nothing when
// a field is missing, isn't a string or number, or renders with a line feed.
std::optional<std::string> signed_text(std::string_view schema,
                                       std::span<const std::string_view> fields,
                                       const Json& params);

// The string members of a pin table in order, each ended by a line feed.
std::string table_text(const Json& table);

// Checks document["signature"] over signed_text against the pinned key; the
// first failing check gives its error text.
Status verify_signed(const Json& document, std::string_view signed_text,
                     const PinnedKey& pinned_key);

}  // namespace orvan
