/*
 * Checks how an https URL is split into host, port, authority and request target, and which URLs
 * are refused. One parameterized test runs over a table where a row without parts expects a
 * refusal.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/http/https_url.hpp"

namespace orvan::os {
namespace {

struct UrlCase {
  std::string url;
  std::optional<HttpsUrl> parts;  // nothing: refused
};

// Makes a failing row show its URL.
std::ostream& operator<<(std::ostream& out, const UrlCase& c) { return out << c.url; }

class SplitHttpsUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SplitHttpsUrl, GivesHostPortAuthorityAndTarget) {
  const auto parts = split_https_url(GetParam().url);
  // An ASSERT, because the lines below dereference both sides; afterwards both have parts or
  // neither has.
  ASSERT_EQ(parts.has_value(), GetParam().parts.has_value());
  if (!parts) return;
  EXPECT_EQ(parts->host, GetParam().parts->host);
  EXPECT_EQ(parts->port, GetParam().parts->port);
  EXPECT_EQ(parts->authority, GetParam().parts->authority);
  EXPECT_EQ(parts->target, GetParam().parts->target);
}

// Without a port in the URL, port is 443 and the authority leaves it out. IPv6 brackets stay in
// the authority but not in the host. An empty path becomes "/", so "?x" gives "/?x". The fragment
// is dropped, so a space in it is accepted while one in the path is refused. Ports 0 and 65536 lie
// just outside the accepted range. The 21 counts the bytes of the URL with a zero byte inside,
// which a plain literal would cut short.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitHttpsUrl,
    ::testing::Values(
        UrlCase{"https://kestrin.orvan.app/downloads/orvan-shell/release.json",
                HttpsUrl{"kestrin.orvan.app", "443", "kestrin.orvan.app",
                         "/downloads/orvan-shell/release.json"}},
        UrlCase{"https://localhost:47443/a?b=c",
                HttpsUrl{"localhost", "47443", "localhost:47443", "/a?b=c"}},
        UrlCase{"HTTPS://localhost", HttpsUrl{"localhost", "443", "localhost", "/"}},
        UrlCase{"https://localhost?x", HttpsUrl{"localhost", "443", "localhost", "/?x"}},
        UrlCase{"https://localhost/a#frag ment", HttpsUrl{"localhost", "443", "localhost", "/a"}},
        UrlCase{"https://[::1]:8443/a", HttpsUrl{"::1", "8443", "[::1]:8443", "/a"}},
        UrlCase{"https://127.0.0.1/Setup%20%23.exe",
                HttpsUrl{"127.0.0.1", "443", "127.0.0.1", "/Setup%20%23.exe"}},
        UrlCase{"http://localhost/", std::nullopt}, UrlCase{"https://", std::nullopt},
        UrlCase{"https:///a", std::nullopt}, UrlCase{"https://user@localhost/", std::nullopt},
        UrlCase{"https://localhost:/", std::nullopt}, UrlCase{"https://localhost:0/", std::nullopt},
        UrlCase{"https://localhost:65536/", std::nullopt},
        UrlCase{"https://localhost:44x/", std::nullopt},
        UrlCase{"https://local_host/", std::nullopt}, UrlCase{"https://[::1/", std::nullopt},
        UrlCase{"https://[::1]x/", std::nullopt}, UrlCase{"https://localhost/a b", std::nullopt},
        UrlCase{"https://localhost/a\r\nX-Evil: 1", std::nullopt},
        UrlCase{std::string("https://localhost/a\0b", 21), std::nullopt},
        UrlCase{"https://localhost/\xc3\xa9", std::nullopt}));

}  // namespace
}  // namespace orvan::os
