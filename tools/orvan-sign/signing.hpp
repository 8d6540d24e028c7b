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

namespace orvan {

// A P-256 private key. Move-only; frees the key on every path.
class SigningKey {
 public:
  struct Handle;
  explicit SigningKey(std::unique_ptr<Handle> handle);
  ~SigningKey();
  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;

  const Handle& handle() const { return *handle_; }

 private:
  std::unique_ptr<Handle> handle_;
};

// The most orvan-sign reads of a key, params, manifest or pinned file.
inline constexpr std::uint64_t kMaxPublisherFileBytes = 64ULL << 20;

// A regular file's bytes, or why not, with the system's reason.
Result<std::string> read_publisher_file(const std::filesystem::path& file);

using RawSignature = std::array<std::uint8_t, 64>;  // r || s, big-endian

Result<SigningKey> generate_signing_key();
Result<SigningKey> signing_key_from_pem(std::string_view pem);
Result<SigningKey> load_signing_key(const std::filesystem::path& pem_file);

// Writes the key as PEM to a new file readable by its owner only; an existing
// file is never overwritten.
Status save_signing_key(const SigningKey& key, const std::filesystem::path& pem_file);

// The public point X || Y in Base64: the 88-character text a build pins.
Result<std::string> public_key_text(const SigningKey& key);

// ECDSA over SHA-256 of text.
Result<RawSignature> sign_raw(const SigningKey& key, std::string_view text);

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
