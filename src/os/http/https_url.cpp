/*
 * Takes an https URL apart by narrowing one view of it, copying text only into the result.
 * split_https_url checks the scheme, drops the fragment, and cuts at the first '/' or '?': the
 * authority lies before the cut, the request target from it on. split_authority fills in its
 * fields only after host and port have passed their checks. Nothing is percent-decoded, and an
 * address is checked for its characters, not its form.
 */
#include "os/http/https_url.hpp"

#include <algorithm>
#include <cctype>

namespace orvan::os {
namespace {

constexpr std::string_view kScheme = "https://";

bool has_https_scheme(std::string_view url) {
  return url.size() >= kScheme.size() &&
         std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

// Visible ASCII only: what a request line may carry without escaping.
bool is_visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

bool is_name_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool is_ipv6_character(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

bool is_port(std::string_view digits) {
  // With five digits at most stoi can't overflow: 99999 converts and then fails the range check,
  // while "00443" passes.
  if (digits.empty() || digits.size() > 5) return false;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int port = std::stoi(std::string(digits));
  return port >= 1 && port <= 65535;
}

// "host", "host:port", "[v6]" or "[v6]:port" into host and port.
bool split_authority(std::string_view authority, HttpsUrl& url) {
  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    if (!rest.empty()) port = rest.substr(1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_ipv6_character)) return false;
  } else {
    // Splitting at the last colon leaves ":" as the host of a bare "::1", which is refused: IPv6
    // needs its brackets.
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_name_character)) return false;
  }
  if (port && !is_port(*port)) return false;
  url.host = std::string(host);
  url.port = port ? std::string(*port) : "443";
  url.authority = std::string(authority);
  return true;
}

}  // namespace

std::optional<HttpsUrl> split_https_url(std::string_view url) {
  if (!has_https_scheme(url)) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  // Cut before the byte check, so a blank after '#' doesn't refuse the URL.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (!is_visible_ascii(rest)) return std::nullopt;
  const auto authority_end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authority_end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  HttpsUrl parts;
  if (!split_authority(authority, parts)) return std::nullopt;
  const std::string_view target =
      authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
  if (!target.starts_with('/')) parts.target.push_back('/');
  parts.target.append(target.data(), target.size());
  return parts;
}

}  // namespace orvan::os
