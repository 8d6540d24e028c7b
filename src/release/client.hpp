#pragma once
// The release-service client: one HTTPS client per request with the program's
// fixed settings, and the JSON read that the manifest readers build on.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "os/http/http_transport.hpp"
#include "release/context.hpp"

namespace orvan {

// The most body bytes ever read from the service: 64 MiB and one byte. A body
// that reaches it is longer than anything the service may send.
inline constexpr std::uint64_t kBodyReadLimit = 64ull * 1024 * 1024 + 1;

// The most body bytes read for a JSON document: 4 MiB and one byte. A
// manifest or the release list is a few kilobytes; with parse_json's own
// bound on what the value costs, one read holds at most about 70 MiB.
inline constexpr std::uint64_t kJsonBodyReadLimit = 4ull * 1024 * 1024 + 1;

// The transport's limits, the same for every client of the program.
using HttpLimits = os::HttpLimits;

// What every client of the program is made from: the user agent names the
// shell's version. The roots are parsed here, once; every copy of the
// settings shares them.
os::HttpSettings agent_config(std::string_view shell_version, std::string_view roots_pem,
                              HttpLimits limits = {});

// "OrvanShell-Windows/" followed by the version.
std::string user_agent(std::string_view shell_version);

// Reads up to `limit` body bytes of an answer below 400; a status of 400 or
// more decides the answer alone, so its body stays unread.
os::BodyLimit body_unless_refused(std::uint64_t limit);

// A new client with the fixed settings; it holds no connection between requests.
std::unique_ptr<os::HttpClient> http_agent(const os::HttpSettings& config);

inline constexpr std::string_view kOffline = "offline";
inline constexpr std::string_view kAnsweredHttp = "kestrin answered HTTP ";
inline constexpr std::string_view kNotJson = "kestrin sent something that is not JSON";

// GET of a full URL, read as exactly one JSON value. Errors: "offline" (no
// HTTP answer), "kestrin answered HTTP " and the code (400 and up; the body is
// not read), or "kestrin sent something that is not JSON" (the body could not
// be read to its end, reached body_limit bytes, is not one JSON value, would
// cost more memory than parse_json allows, or memory ran out reading it).
Result<Json> fetch_json(const os::HttpSettings& config, const std::string& url,
                        std::uint64_t body_limit = kJsonBodyReadLimit);

// fetch_json bound to one configuration, for ReleaseContext.
FetchJson make_fetch_json(os::HttpSettings config, std::uint64_t body_limit = kJsonBodyReadLimit);

}  // namespace orvan
