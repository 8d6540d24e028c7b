// CNG (bcrypt) behind the crypto seam.
#include "os/crypto/crypto.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "os/crypto/p256_curve.hpp"

namespace orvan::os {
namespace {

struct AlgorithmClose {
  void operator()(void* provider) const noexcept { BCryptCloseAlgorithmProvider(provider, 0); }
};
struct HashDestroy {
  void operator()(void* hash) const noexcept { BCryptDestroyHash(hash); }
};
struct KeyDestroy {
  void operator()(void* key) const noexcept { BCryptDestroyKey(key); }
};
using AlgorithmPtr = std::unique_ptr<void, AlgorithmClose>;
using HashPtr = std::unique_ptr<void, HashDestroy>;
using KeyPtr = std::unique_ptr<void, KeyDestroy>;

// Nothing when CNG can't open the algorithm (it can't allocate, or the
// system is broken beyond use).
AlgorithmPtr open_algorithm(const wchar_t* name) noexcept {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, name, nullptr, 0))) return nullptr;
  return AlgorithmPtr(provider);
}

// The key imported as a public-key blob: the header, then X, then Y.
KeyPtr import_p256_public_key(BCRYPT_ALG_HANDLE provider, P256Point point) {
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + kP256PointSize> blob{};
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kP256CoordinateSize};
  std::memcpy(blob.data(), &header, sizeof header);
  std::copy(point.begin(), point.end(), blob.begin() + sizeof header);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(provider, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key,
                                          blob.data(), static_cast<ULONG>(blob.size()), 0)))
    return nullptr;
  return KeyPtr(key);
}

}  // namespace

struct Sha256::State {
  AlgorithmPtr provider;  // declared first, so the hash is destroyed before it
  HashPtr hash;
};

Sha256::Sha256() noexcept : state_(new(std::nothrow) State) {
  if (!state_) return;
  state_->provider = open_algorithm(BCRYPT_SHA256_ALGORITHM);
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!state_->provider ||
      !BCRYPT_SUCCESS(BCryptCreateHash(state_->provider.get(), &hash, nullptr, 0, nullptr, 0, 0))) {
    state_.reset();
    return;
  }
  state_->hash.reset(hash);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

bool Sha256::update(std::span<const std::uint8_t> bytes) noexcept {
  // BCryptHashData takes a ULONG length: larger inputs go in pieces.
  constexpr std::size_t kMostAtOnce = std::numeric_limits<ULONG>::max();
  while (state_ && !bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kMostAtOnce);
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash.get(), const_cast<UCHAR*>(bytes.data()),
                                       static_cast<ULONG>(take), 0)))
      state_.reset();
    bytes = bytes.subspan(take);
  }
  return state_ != nullptr;
}

std::optional<Sha256Digest> Sha256::finish() noexcept {
  if (!state_) return std::nullopt;
  Sha256Digest digest{};
  const bool ok = BCRYPT_SUCCESS(
      BCryptFinishHash(state_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
  state_.reset();
  if (!ok) return std::nullopt;
  return digest;
}

bool is_valid_p256_point(P256Point point) noexcept { return is_on_p256_curve(point); }

bool verify_p256_sha256(P256Point point, const Sha256Digest& digest,
                        P256Signature signature) noexcept {
  return P256PublicKey(point).verify(digest, signature);
}

struct P256PublicKey::State {
  AlgorithmPtr provider;  // declared first, so the key is destroyed before it
  KeyPtr key;
};

P256PublicKey::P256PublicKey(P256Point point) noexcept {
  // A point off the curve is refused before CNG sees it, whatever its import checks.
  if (!is_on_p256_curve(point)) return;
  AlgorithmPtr provider = open_algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!provider) return;
  KeyPtr key = import_p256_public_key(provider.get(), point);
  if (!key) return;
  state_.reset(new (std::nothrow) State{std::move(provider), std::move(key)});
}

P256PublicKey::~P256PublicKey() = default;
P256PublicKey::P256PublicKey(P256PublicKey&&) noexcept = default;
P256PublicKey& P256PublicKey::operator=(P256PublicKey&&) noexcept = default;

bool P256PublicKey::verify(const Sha256Digest& digest, P256Signature signature) const noexcept {
  if (!state_) return false;
  // CNG takes the signature as r || s, each 32 bytes big-endian: the seam's form.
  const NTSTATUS status =
      BCryptVerifySignature(state_->key.get(), nullptr, const_cast<UCHAR*>(digest.data()),
                            static_cast<ULONG>(digest.size()), const_cast<UCHAR*>(signature.data()),
                            static_cast<ULONG>(signature.size()), 0);
  return BCRYPT_SUCCESS(status);
}

}  // namespace orvan::os
