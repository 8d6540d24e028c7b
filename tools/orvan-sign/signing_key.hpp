#pragma once
// The key operations of signing, one backend per platform
// (signing_key_posix.cpp on OpenSSL, signing_key_windows.cpp on CNG): a P-256
// key pair and raw r||s signatures.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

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

using RawSignature = std::array<std::uint8_t, 64>;  // r || s, big-endian

Result<SigningKey> generate_signing_key();
Result<SigningKey> signing_key_from_pem(std::string_view pem);

// Writes the key as PEM to a new file readable by its owner only; an existing
// file is never overwritten.
Status save_signing_key(const SigningKey& key, const std::filesystem::path& pem_file);

// The public point X || Y in Base64: the 88-character text a build pins.
Result<std::string> public_key_text(const SigningKey& key);

// ECDSA over SHA-256 of text.
Result<RawSignature> sign_raw(const SigningKey& key, std::string_view text);

}  // namespace orvan
