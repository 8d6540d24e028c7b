#pragma once
// The publisher's side of the signatures the program checks: a P-256 key
// pair, raw r||s signatures, and whole signed manifests built with the same
// signed-text functions the readers use.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "orvan-sign/signing_key.hpp"

namespace orvan {

// The most orvan-sign reads of a key, params, manifest or pinned file.
inline constexpr std::uint64_t kMaxPublisherFileBytes = 64ULL << 20;

// A regular file's bytes, or why not, with the system's reason.
Result<std::string> read_publisher_file(const std::filesystem::path& file);

Result<SigningKey> load_signing_key(const std::filesystem::path& pem_file);

// The "signature" block of a manifest: status, alg, publicKey and value.
Result<Json> signature_block(const SigningKey& key, std::string_view text);

// A release manifest: schema, params as given, and the signature over the
// schema's signed fields. Refuses an unknown schema and params that can't be signed.
Result<Json> signed_release(const SigningKey& key, std::string_view schema, const Json& params);

// A pin manifest: the table with its fingerprint, the revision and the
// signature over the table text. The lines are signed as given, so tests can
// publish tables the program must refuse.
Result<Json> signed_pins(const SigningKey& key, std::string_view revision,
                         std::span<const std::string> lines);

// "NAME HEXDIGEST" for a file: its own name and the SHA-256 of its bytes.
Result<std::string> pin_line_for_file(const std::filesystem::path& file);

}  // namespace orvan
