/*
 * Checks SHA-256 hashing and P-256 verification against known digests and signatures made during
 * the run. One-shot hashing is compared with an incremental hash fed in pieces, which refuses
 * further use once finished or moved from. For signatures, sign_raw signs a text with the demo
 * key, and both the single-call check and the reusable key object must accept the result for that
 * text's digest and refuse it for another. Bad public keys come from altering the decoded demo key
 * or filling 64 bytes with one value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvan-sign/signing.hpp"
#include "os/crypto/crypto.hpp"
#include "release/base64.hpp"
#include "support/signed_documents.hpp"

namespace orvan::os {
namespace {

using test::demo_key;
using test::demo_public_key;

TEST(Sha256Hex, KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A million bytes are exactly 15,625 blocks of 64, so the padding needs a block of its own.
  EXPECT_EQ(sha256_hex(std::string(1'000'000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Hex, PiecesGiveTheSameDigestAsTheWhole) {
  // These 56 bytes leave no room in the first 64-byte block for the marker byte and the 8-byte
  // length, so the padding spills into a second block.
  std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 hash;
  hash.update(text.substr(0, 7));
  // A default view has a null data pointer and no length; feeding it must leave the digest
  // unchanged.
  hash.update(std::string_view());
  hash.update(text.substr(7));
  EXPECT_EQ(hash.finish(), sha256(text));
  // Spent: no more bytes and no second digest.
  EXPECT_FALSE(hash.update(text));
  EXPECT_EQ(hash.finish(), std::nullopt);
  EXPECT_EQ(sha256_hex(text), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256Hex, AMovedFromHashTakesNothingAndGivesNoDigest) {
  Sha256 first;
  first.update(std::string_view("abc"));
  Sha256 second = std::move(first);
  // The moved-from hash is what this tests.
  EXPECT_FALSE(first.update(std::string_view("d")));  // NOLINT(bugprone-use-after-move) above
  EXPECT_EQ(first.finish(), std::nullopt);            // NOLINT(bugprone-use-after-move) above
  ASSERT_TRUE(second.finish().has_value());
}

TEST(P256Point, DemoKeyIsValidAndFlippedBitsAreNot) {
  auto raw = *decode_base64(demo_public_key());
  ASSERT_EQ(raw.size(), 64u);
  EXPECT_TRUE(is_valid_p256_point(P256Point(raw.data(), 64)));
  // Changes x and leaves y alone, so the pair no longer satisfies the curve equation.
  raw[0] ^= 0x80;
  EXPECT_FALSE(is_valid_p256_point(P256Point(raw.data(), 64)));
  std::vector<std::uint8_t> field_prime_x(64, 0xFF);  // coordinates not below p
  EXPECT_FALSE(is_valid_p256_point(P256Point(field_prime_x.data(), 64)));
}

TEST(P256Verify, AcceptsOnlyTheSignedDigest) {
  auto key = *decode_base64(demo_public_key());
  RawSignature raw = sign_raw(demo_key(), "hello").value();
  P256Point point(key.data(), 64);
  EXPECT_TRUE(verify_p256_sha256(point, *sha256("hello"), P256Signature(raw.data(), 64)));
  EXPECT_FALSE(verify_p256_sha256(point, *sha256("hellp"), P256Signature(raw.data(), 64)));
  // Moves y by one, off the curve: verification must itself refuse a bad point, since nothing
  // checks it beforehand here.
  key[63] ^= 1;
  EXPECT_FALSE(verify_p256_sha256(P256Point(key.data(), 64), *sha256("hello"),
                                  P256Signature(raw.data(), 64)));
}

TEST(P256PublicKey, AKeyImportedOnceAcceptsOnlyTheSignedDigestEveryTime) {
  auto point = *decode_base64(demo_public_key());
  const P256PublicKey key(P256Point(point.data(), 64));
  ASSERT_TRUE(key.valid());
  RawSignature raw = sign_raw(demo_key(), "hello").value();
  // Good and bad digests alternate, so a refusal that spoiled the imported key would show in the
  // next round.
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(key.verify(*sha256("hello"), P256Signature(raw.data(), 64)));
    EXPECT_FALSE(key.verify(*sha256("hellp"), P256Signature(raw.data(), 64)));
  }
}

TEST(P256PublicKey, APointThatIsNoKeyVerifiesNothing) {
  RawSignature raw = sign_raw(demo_key(), "hello").value();
  auto flipped = *decode_base64(demo_public_key());
  flipped[0] ^= 0x80;
  // In order: off the curve, the zero pair, which fails the curve equation, and coordinates above
  // the field prime.
  const std::vector<std::vector<std::uint8_t>> points = {flipped, std::vector<std::uint8_t>(64, 0),
                                                         std::vector<std::uint8_t>(64, 0xFF)};
  for (const auto& point : points) {
    const P256PublicKey key(P256Point(point.data(), 64));
    EXPECT_FALSE(key.valid());
    EXPECT_FALSE(key.verify(*sha256("hello"), P256Signature(raw.data(), 64)));
  }
}

}  // namespace
}  // namespace orvan::os
