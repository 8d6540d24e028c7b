/*
 * Feeds PEM text to TrustedRoots and counts the objects that end up in its OpenSSL store. The
 * shipped bundle is compared with a plain text count of its blocks, and small fixtures mixed with
 * a damaged block show that parsing carries on after it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "os/http_roots_posix.hpp"

namespace orvan::os {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts opening lines; the closing ones say END and don't match.
std::size_t certificate_blocks(const std::string& pem) {
  std::size_t count = 0;
  for (auto at = pem.find("BEGIN CERTIFICATE"); at != std::string::npos;
       at = pem.find("BEGIN CERTIFICATE", at + 1))
    ++count;
  return count;
}

std::size_t roots_in(const TrustedRoots& roots) {
  return static_cast<std::size_t>(sk_X509_OBJECT_num(X509_STORE_get0_objects(roots.store())));
}

TEST(TrustedRoots, TheShippedRootBundleParsesWhole) {
  const std::string pem = read_text(std::string(ORVAN_SOURCE_ROOT) + "/certs/mozilla-roots.pem");
  // A file that can't be read gives an empty text, and then zero would equal zero below. This
  // check stops that.
  ASSERT_GT(certificate_blocks(pem), 100u);
  EXPECT_EQ(roots_in(TrustedRoots(pem)), certificate_blocks(pem));
}

TEST(TrustedRoots, ABrokenBlockDoesNotHideTheRootsAfterIt) {
  const std::string good = read_text(std::string(ORVAN_TEST_FIXTURES) + "/tls/test-root-ca.pem");
  const std::string other = read_text(std::string(ORVAN_TEST_FIXTURES) + "/tls/other-ca.pem");
  const std::string broken =
      "-----BEGIN CERTIFICATE-----\nnot base64 at all !!\n-----END CERTIFICATE-----\n";
  EXPECT_EQ(roots_in(TrustedRoots(broken + good + broken + other)), 2u);
  EXPECT_EQ(roots_in(TrustedRoots("")), 0u);
  EXPECT_EQ(roots_in(TrustedRoots("no PEM here")), 0u);
}

}  // namespace
}  // namespace orvan::os
