#pragma once
// An https URL taken apart for a client that writes its own request line.
#include <optional>
#include <string>
#include <string_view>

namespace orvan::os {

struct HttpsUrl {
  std::string host;       // a name or an address, without IPv6 brackets
  std::string port;       // "443" unless the URL names one
  std::string authority;  // for the Host header: the host and port as written
  std::string target;     // path and query, never empty; the fragment is dropped
};

// Nothing when the URL isn't https, carries user information, names no host,
// a port outside 1..65535, or holds a byte that can't stand in a request line
// as it is (blanks, control characters, anything beyond ASCII): such a URL
// must be refused, not cleaned up.
std::optional<HttpsUrl> split_https_url(std::string_view url);

}  // namespace orvan::os
