/*
 * Checks that a certificate store built from PEM text holds every good root in it, whatever broken
 * blocks stand between them. The tests read PEM files, join them with damaged blocks and count the
 * objects in the resulting OpenSSL store.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/http/http_roots_posix.hpp"
#include "support/joined.hpp"

namespace orvan::os {
namespace {

using test::joined;

// A file that cannot be read gives "", so callers see a wrong count, not an exception.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t certificate_blocks(const std::string& pem) {
  std::size_t count = 0;
  // Searching from at + 1 moves past the match just counted. END lines do not contain this text,
  // so each block counts once.
  for (auto at = pem.find("BEGIN CERTIFICATE"); at != std::string::npos;
       at = pem.find("BEGIN CERTIFICATE", at + 1))
    ++count;
  return count;
}

// The get0 call lends the store's own list, so nothing is freed here and roots must outlive the
// call.
std::size_t roots_in(const TrustedRoots& roots) {
  return static_cast<std::size_t>(sk_X509_OBJECT_num(X509_STORE_get0_objects(roots.store())));
}

TEST(TrustedRoots, TheShippedRootBundleParsesWhole) {
  const std::string pem = read_text(std::string(ORVAN_SOURCE_ROOT) + "/certs/mozilla-roots.pem");
  // Guards the comparison below: an unreadable bundle would otherwise pass as 0 equal to 0.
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

// A block cut short must not swallow the good blocks after it, whatever is
// missing from it.
TEST(TrustedRoots, ATruncatedBlockDoesNotHideTheRootsAfterIt) {
  const std::string good = read_text(std::string(ORVAN_TEST_FIXTURES) + "/tls/test-root-ca.pem");
  const std::string other = read_text(std::string(ORVAN_TEST_FIXTURES) + "/tls/other-ca.pem");
  const std::string begin_only = "-----BEGIN CERTIFICATE-----\n";
  // The half may stop in the middle of a line, so the cases put "\n" after it to let the next
  // BEGIN start a line.
  const std::string half = good.substr(0, good.size() / 2);
  const std::string without_end = good.substr(0, good.find("-----END"));
  struct Case {
    const char* label;
    std::string pem;
    std::size_t roots;
  };
  // Reading from a cut block to the next END line would use up the good root behind it. So a half
  // followed by a root must give 1, and a root, a bare begin line and another root must give 2.
  for (const Case& c :
       std::vector<Case>{{"begin line only, then a root", begin_only + good, 1},
                         {"half a block, then a root", joined(half, "\n", good), 1},
                         {"no end line, then two roots", joined(without_end, good, other), 2},
                         {"two cut blocks, then a root", joined(begin_only, half, "\n", other), 1},
                         {"a root, a cut block, a root", joined(good, begin_only, other), 2},
                         {"a root, then a cut block at the end", good + half, 1},
                         {"only a cut block", begin_only, 0}}) {
    EXPECT_EQ(roots_in(TrustedRoots(c.pem)), c.roots) << c.label;
  }
}

}  // namespace
}  // namespace orvan::os
