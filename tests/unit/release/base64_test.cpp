#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "release/base64.hpp"

namespace orvan {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct Canonical {
  std::string bytes;
  const char* text;
};

void PrintTo(const Canonical& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Base64Canonical : public ::testing::TestWithParam<Canonical> {};

TEST_P(Base64Canonical, EncodesAndDecodesBothWays) {
  EXPECT_EQ(encode_base64(bytes_of(GetParam().bytes)), GetParam().text);
  EXPECT_EQ(decode_base64(GetParam().text), std::optional(bytes_of(GetParam().bytes)));
}

// RFC 4648 test vectors, and bytes that use "+" and "/".
INSTANTIATE_TEST_SUITE_P(
    Vectors, Base64Canonical,
    ::testing::Values(Canonical{"", ""}, Canonical{"f", "Zg=="}, Canonical{"fo", "Zm8="},
                      Canonical{"foo", "Zm9v"}, Canonical{"foob", "Zm9vYg=="},
                      Canonical{"fooba", "Zm9vYmE="}, Canonical{"foobar", "Zm9vYmFy"},
                      Canonical{"\xfb\xff\xbf", "+/+/"}, Canonical{std::string(3, '\0'), "AAAA"}));

class Base64Refused : public ::testing::TestWithParam<const char*> {};

TEST_P(Base64Refused, DecodesToNothing) { EXPECT_EQ(decode_base64(GetParam()), std::nullopt); }

INSTANTIATE_TEST_SUITE_P(NonCanonical, Base64Refused,
                         ::testing::Values("Zg",         // padding missing
                                           "Zm8",        // padding missing
                                           "Zg=",        // padding short
                                           "Zg===",      // padding too long
                                           "Z===",       // one character carries no whole byte
                                           "====",       // padding only
                                           "Zm9v====",   // a whole group of padding
                                           "Zg==Zm9v",   // "=" in the middle
                                           "Z=g=",       // data after "="
                                           "Zh==",       // non-zero unused bits (h = 33)
                                           "Zm9=",       // non-zero unused bits (9 = 61)
                                           "-_-_",       // URL-safe alphabet
                                           "Zm9v\n",     // line break
                                           "Zm 9v",      // blank inside
                                           " Zm9v",      // leading blank
                                           "Zm9v\tYmFy", // tab
                                           "Zm9vY",      // not a multiple of four
                                           "Zm9\xc3\xa9" // a non-ASCII byte
                                           ));

TEST(Base64, ZeroBytesInsideTextAreRefused) {
  EXPECT_EQ(decode_base64(std::string_view("Zm\0v", 4)), std::nullopt);
}

}  // namespace
}  // namespace orvan
