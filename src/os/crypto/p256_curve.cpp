/*
 * Decides whether X || Y lies on P-256: the bytes become 32-bit limbs, both numbers are checked
 * against the field prime, and the two sides of the curve equation are compared. The field
 * operations take and return values below the prime, so they can be chained.
 */
#include "os/crypto/p256_curve.hpp"

#include <array>
#include <cstdint>

namespace orvan::os {
namespace {

// A 256-bit number as eight 32-bit limbs, least significant first. Speed
// doesn't matter here (one check per key), plainness does.
using U256 = std::array<std::uint32_t, 8>;

constexpr U256 kPrime = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000,
                         0x00000000, 0x00000000, 0x00000001, 0xFFFFFFFF};
constexpr U256 kB = {0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0,
                     0x769886BC, 0xB3EBBD55, 0xAA3A93E7, 0x5AC635D8};

U256 from_big_endian(const std::uint8_t* bytes) {
  U256 value{};
  for (std::size_t limb = 0; limb < value.size(); ++limb) {
    // Limb 0 is the least significant, so it comes from the last four bytes, 28 to 31, and limb 7
    // from bytes 0 to 3.
    const std::uint8_t* b = bytes + 4 * (value.size() - 1 - limb);
    value[limb] =
        std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  }
  return value;
}

bool less(const U256& a, const U256& b) {
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// a + b, and whether it carried out of 256 bits.
bool add(const U256& a, const U256& b, U256& sum) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    carry += std::uint64_t{a[i]} + b[i];
    sum[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  return carry != 0;
}

// a - b, and whether it borrowed.
bool subtract(const U256& a, const U256& b, U256& difference) {
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::int64_t d = std::int64_t{a[i]} - b[i] - borrow;
    borrow = d < 0 ? 1 : 0;
    // For 0 - 1, d is -1: the limb becomes 2^32 - 1 and the next one pays the borrow.
    difference[i] = static_cast<std::uint32_t>(d + (borrow << 32));
  }
  return borrow != 0;
}

// The field operations, for operands already below the prime.
U256 add_mod(const U256& a, const U256& b) {
  U256 sum{};
  // a + b is below 2p, so one subtraction is enough. A carry means the sum lost 2^256, which the
  // borrow of this subtraction cancels.
  if (add(a, b, sum) || !less(sum, kPrime)) subtract(sum, kPrime, sum);
  return sum;
}

U256 subtract_mod(const U256& a, const U256& b) {
  U256 difference{};
  if (subtract(a, b, difference)) add(difference, kPrime, difference);
  return difference;
}

U256 multiply_mod(const U256& a, const U256& b) {
  U256 product{};
  // Doubles and adds from the top bit down: for b = 5 (binary 101) the product goes a, 2a, then 4a
  // + a.
  for (std::size_t bit = 256; bit-- > 0;) {
    product = add_mod(product, product);
    if ((b[bit / 32] >> (bit % 32)) & 1) product = add_mod(product, a);
  }
  return product;
}

}  // namespace

bool is_on_p256_curve(P256Point point) {
  const U256 x = from_big_endian(point.data());
  const U256 y = from_big_endian(point.data() + kP256CoordinateSize);
  // Comes before the arithmetic, which needs operands below the prime.
  if (!less(x, kPrime) || !less(y, kPrime)) return false;
  const U256 x_cubed = multiply_mod(multiply_mod(x, x), x);
  const U256 three_x = add_mod(add_mod(x, x), x);
  const U256 right = add_mod(subtract_mod(x_cubed, three_x), kB);
  return multiply_mod(y, y) == right;
}

}  // namespace orvan::os
