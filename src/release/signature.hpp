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

// The publisher key's fingerprint as users see it: os::sha256_hex of the key's
// 88-character Base64 text as pinned, not of the decoded point.
std::string publisher_key_fingerprint(std::string_view key_text);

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
