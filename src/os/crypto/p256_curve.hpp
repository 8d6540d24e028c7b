#pragma once
// Whether X || Y is a point of the NIST P-256 curve, worked out here rather
// than left to a library: not every CNG implementation checks a public point
// when it imports one.
#include "os/crypto/crypto.hpp"

namespace orvan::os {

// True when X and Y are both below the field prime and y^2 = x^3 - 3x + b
// (mod p). P-256 has cofactor 1, so such a point is also of the group's order;
// the point at infinity has no X || Y form and (0, 0) is not on the curve.
bool is_on_p256_curve(P256Point point);

}  // namespace orvan::os
