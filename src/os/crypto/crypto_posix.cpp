// OpenSSL 3 libcrypto behind the crypto seam, through the provider (EVP and
// OSSL_PARAM) interfaces only.
#include "os/crypto/crypto.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "base/owned.hpp"

namespace orvan::os {
namespace {

using MdPtr = Owned<EVP_MD, EVP_MD_free>;
using MdCtxPtr = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using PkeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using EcdsaSigPtr = Owned<ECDSA_SIG, ECDSA_SIG_free>;
using BignumPtr = Owned<BIGNUM, BN_free>;

// Failed checks leave entries on the thread's OpenSSL error queue; stale ones
// there can be misread by the next TLS call on the same thread (the HTTPS
// client's), so every check takes back what it added.
class ErrorQueueScope {
 public:
  ErrorQueueScope() { ERR_set_mark(); }
  ~ErrorQueueScope() { ERR_pop_to_mark(); }
  ErrorQueueScope(const ErrorQueueScope&) = delete;
  ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
};

// The public key of P-256 at 0x04 || X || Y, or nothing when OpenSSL refuses
// the point (not on the curve, or a coordinate not below the field prime).
PkeyPtr p256_public_key(P256Point point) {
  std::array<unsigned char, 1 + kP256PointSize> encoded{0x04};
  std::copy(point.begin(), point.end(), encoded.begin() + 1);
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size()),
      OSSL_PARAM_construct_end(),
  };
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!ctx) return nullptr;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1)
    return nullptr;
  return PkeyPtr(raw);
}

// The DER form that OpenSSL's verifier takes: at most 72 bytes for P-256.
struct DerSignature {
  std::array<unsigned char, 80> bytes{};
  std::size_t size = 0;  // 0 when it couldn't be built
};

// Built from raw r and s.
DerSignature der_signature(P256Signature signature) {
  BignumPtr r(BN_bin2bn(signature.data(), kP256CoordinateSize, nullptr));
  BignumPtr s(BN_bin2bn(signature.data() + kP256CoordinateSize, kP256CoordinateSize, nullptr));
  EcdsaSigPtr sig(ECDSA_SIG_new());
  if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return {};
  static_cast<void>(r.release());  // owned by sig from here on
  static_cast<void>(s.release());
  const int length = i2d_ECDSA_SIG(sig.get(), nullptr);
  DerSignature der;
  if (length <= 0 || static_cast<std::size_t>(length) > der.bytes.size()) return {};
  unsigned char* out = der.bytes.data();
  if (i2d_ECDSA_SIG(sig.get(), &out) != length) return {};
  der.size = static_cast<std::size_t>(length);
  return der;
}

// The key after the full public-key check: on the curve, coordinates in
// range, not the point at infinity, and of the group's order.
PkeyPtr checked_p256_public_key(P256Point point) {
  PkeyPtr key = p256_public_key(point);
  if (!key) return nullptr;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!ctx || EVP_PKEY_public_check(ctx.get()) != 1) return nullptr;
  return key;
}

// A context of its own per call: contexts are not shared between threads,
// while the key they are made from is only read.
bool verify_with(EVP_PKEY* key, const Sha256Digest& digest, P256Signature signature) {
  const DerSignature der = der_signature(signature);
  if (der.size == 0) return false;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx) return false;
  if (EVP_PKEY_verify_init(ctx.get()) != 1) return false;
  return EVP_PKEY_verify(ctx.get(), der.bytes.data(), der.size, digest.data(), digest.size()) == 1;
}

}  // namespace

struct Sha256::State {
  MdCtxPtr ctx;
};

Sha256::Sha256() noexcept : state_(new(std::nothrow) State) {
  if (!state_) return;
  MdPtr md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  state_->ctx.reset(EVP_MD_CTX_new());
  if (!md || !state_->ctx || EVP_DigestInit_ex2(state_->ctx.get(), md.get(), nullptr) != 1)
    state_.reset();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

bool Sha256::update(std::span<const std::uint8_t> bytes) noexcept {
  if (state_ && EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) != 1)
    state_.reset();
  return state_ != nullptr;
}

std::optional<Sha256Digest> Sha256::finish() noexcept {
  if (!state_) return std::nullopt;
  Sha256Digest digest{};
  unsigned int length = 0;
  const bool ok =
      EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &length) == 1 && length == digest.size();
  state_.reset();
  if (!ok) return std::nullopt;
  return digest;
}

bool is_valid_p256_point(P256Point point) noexcept {
  ErrorQueueScope errors;
  return checked_p256_public_key(point) != nullptr;
}

bool verify_p256_sha256(P256Point point, const Sha256Digest& digest,
                        P256Signature signature) noexcept {
  ErrorQueueScope errors;
  PkeyPtr key = p256_public_key(point);
  return key && verify_with(key.get(), digest, signature);
}

struct P256PublicKey::State {
  PkeyPtr key;
};

P256PublicKey::P256PublicKey(P256Point point) noexcept {
  ErrorQueueScope errors;
  PkeyPtr key = checked_p256_public_key(point);
  if (!key) return;
  state_.reset(new (std::nothrow) State{std::move(key)});
}

P256PublicKey::~P256PublicKey() = default;
P256PublicKey::P256PublicKey(P256PublicKey&&) noexcept = default;
P256PublicKey& P256PublicKey::operator=(P256PublicKey&&) noexcept = default;

bool P256PublicKey::verify(const Sha256Digest& digest, P256Signature signature) const noexcept {
  ErrorQueueScope errors;
  return state_ && verify_with(state_->key.get(), digest, signature);
}

}  // namespace orvan::os
