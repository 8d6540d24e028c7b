#pragma once
// The cryptography the program relies on: SHA-256 and ECDSA verification on
// NIST P-256. Keys and signatures cross this seam as raw bytes (the point as
// X then Y, the signature as r then s, each 32 bytes big-endian), the form
// both the Linux backend (OpenSSL) and the Windows one (CNG) take directly.
// The backends fail only when they can't allocate; such a failure comes back
// as a value (no digest, a failed check), never as an exception.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvan::os {

inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kP256CoordinateSize = 32;
inline constexpr std::size_t kP256PointSize = 2 * kP256CoordinateSize;      // X || Y
inline constexpr std::size_t kP256SignatureSize = 2 * kP256CoordinateSize;  // r || s

using Sha256Digest = std::array<std::uint8_t, kSha256Size>;
using P256Point = std::span<const std::uint8_t, kP256PointSize>;
using P256Signature = std::span<const std::uint8_t, kP256SignatureSize>;

// SHA-256 of bytes fed in pieces, for inputs too large to hold at once. A hash
// that failed, was moved from or has finished takes no more bytes and gives
// no digest.
class Sha256 {
 public:
  Sha256() noexcept;
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False once the hash can't go on.
  bool update(std::span<const std::uint8_t> bytes) noexcept;
  bool update(std::string_view bytes) noexcept;
  // Ends this hash; the object is then spent.
  std::optional<Sha256Digest> finish() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) noexcept;
std::optional<Sha256Digest> sha256(std::string_view bytes) noexcept;

// A digest as 64 lower-case hexadecimal digits, for one hashed in pieces.
std::string digest_hex(const Sha256Digest& digest);

// SHA-256 as 64 lower-case hexadecimal digits; empty in the unlikely case
// that the digest can't be computed, which equals no digest.
std::string sha256_hex(std::string_view bytes);

// True when 0x04 || X || Y is a point of P-256 other than the point at infinity.
bool is_valid_p256_point(P256Point point) noexcept;

// A P-256 public key imported and checked once, then used for any number of
// verifications, from any thread: the key is only read after it is built. A
// point that isn't a valid public key gives a key that verifies nothing.
class P256PublicKey {
 public:
  explicit P256PublicKey(P256Point point) noexcept;
  ~P256PublicKey();
  P256PublicKey(P256PublicKey&&) noexcept;
  P256PublicKey& operator=(P256PublicKey&&) noexcept;
  P256PublicKey(const P256PublicKey&) = delete;
  P256PublicKey& operator=(const P256PublicKey&) = delete;

  // True when the point passed the full public-key check and was imported.
  bool valid() const noexcept { return state_ != nullptr; }

  // As verify_p256_sha256, with this key; false for a key that isn't valid().
  bool verify(const Sha256Digest& digest, P256Signature signature) const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ECDSA verification of (r, s) over a SHA-256 digest, the digest taken as the
// integer z. False for any failure, including a point that isn't on the curve.
// r and s are handed to the backend as they are: range checks belong to the caller.
bool verify_p256_sha256(P256Point point, const Sha256Digest& digest,
                        P256Signature signature) noexcept;

}  // namespace orvan::os
