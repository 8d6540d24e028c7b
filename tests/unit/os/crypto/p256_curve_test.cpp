#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "os/crypto/crypto.hpp"
#include "os/crypto/p256_curve.hpp"

namespace orvan::os {
namespace {

using Point = std::array<std::uint8_t, kP256PointSize>;

Point from_hex(const std::string& x, const std::string& y) {
  Point point{};
  const std::string hex = x + y;
  for (std::size_t i = 0; i < point.size(); ++i)
    point[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return point;
}

const std::string kGx = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
const std::string kGy = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
const std::string kPrime = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
const std::string kZero(64, '0');
const std::string kSmallXY = "459243b9aa581806fe913bce99817ade11ca503c64d9a3c533415c083248fbcc";

struct CurveCase {
  std::string name;
  Point point;
  bool on_curve;
};

class P256Curve : public ::testing::TestWithParam<CurveCase> {};

// The platform's own check (OpenSSL on Linux) must agree with the curve
// equation: on Linux this checks the portable code against the library.
TEST_P(P256Curve, AgreesWithTheCurveEquationAndTheBackend) {
  const CurveCase& c = GetParam();
  EXPECT_EQ(is_on_p256_curve(c.point), c.on_curve);
  EXPECT_EQ(is_valid_p256_point(c.point), c.on_curve);
}

INSTANTIATE_TEST_SUITE_P(
    Points, P256Curve,
    ::testing::Values(
        CurveCase{"Generator", from_hex(kGx, kGy), true},
        // 2G, from the curve's published multiples.
        CurveCase{"TwiceGenerator",
                  from_hex("7cf27b188d034f7e8a52380304b51ac3c08969e277f21b35a60b48fc47669978",
                           "07775510db8ed040293d9ac69f7430dbba7dade63ce982299e04b79d227873d1"),
                  true},
        // -G: the same x with p - y.
        CurveCase{"NegatedGenerator",
                  from_hex(kGx, "b01cbd1c01e58065711814b583f061e9d431cca994cea1313449bf97c840ae0a"),
                  true},
        CurveCase{"GeneratorYPlusOne",
                  from_hex(kGx, "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f6"),
                  false},
        CurveCase{"Zero", from_hex(kZero, kZero), false},
        CurveCase{"XIsThePrime", from_hex(kPrime, kGy), false},
        // (5, y) is on the curve; x + p satisfies the equation mod p but is out of range.
        CurveCase{"SmallX", from_hex(std::string(63, '0') + "5", kSmallXY), true},
        CurveCase{
            "XPlusThePrime",
            from_hex("ffffffff00000001000000000000000000000001000000000000000000000004", kSmallXY),
            false},
        CurveCase{"AllOnes", from_hex(std::string(64, 'f'), std::string(64, 'f')), false}),
    [](const ::testing::TestParamInfo<CurveCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orvan::os
