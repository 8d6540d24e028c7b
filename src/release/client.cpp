/*
 * Fetches a JSON document over HTTP and turns the failures it handles into one of three error
 * texts. A call runs from the closure of make_fetch_json through fetch_json, which catches
 * exhausted memory, to read_json_answer, which makes a client, gets the URL and parses the body.
 * The settings are only read, so nothing carries over between calls.
 */
#include "release/client.hpp"

#include <new>

namespace orvan {
namespace {

Result<Json> read_json_answer(const os::HttpSettings& config, const std::string& url,
                              std::uint64_t body_limit) {
  const auto response = http_agent(config)->get(url, body_unless_refused(body_limit));
  if (!response) return fail(std::string(kOffline));
  // Comes before the body check: a refused answer's body is left unread and would otherwise be
  // reported as not JSON.
  if (response->status >= 400) {
    return fail(std::string(kAnsweredHttp) + std::to_string(response->status));
  }
  // A body that reaches body_limit may have been cut off there, so it isn't parsed: with a limit
  // of 10, at most 9 bytes are.
  if (response->body_error || response->body.size() >= body_limit) {
    return fail(std::string(kNotJson));
  }
  auto value = parse_json(response->body);
  if (!value) return fail(std::string(kNotJson));
  return value;
}

}  // namespace

os::HttpSettings agent_config(std::string_view shell_version, std::string_view roots_pem,
                              HttpLimits limits) {
  return os::HttpSettings{
      .user_agent = user_agent(shell_version),
      .roots = os::trusted_roots_from_pem(std::string(roots_pem)),
      .limits = limits,
  };
}

std::string user_agent(std::string_view shell_version) {
  return "OrvanShell-Windows/" + std::string(shell_version);
}

os::BodyLimit body_unless_refused(std::uint64_t limit) {
  return [limit](long status) -> std::uint64_t { return status >= 400 ? 0 : limit; };
}

std::unique_ptr<os::HttpClient> http_agent(const os::HttpSettings& config) {
  return os::make_http_client(config);
}

Result<Json> fetch_json(const os::HttpSettings& config, const std::string& url,
                        std::uint64_t body_limit) {
  try {
    return read_json_answer(config, url, body_limit);
  } catch (const std::bad_alloc&) {
    return fail(std::string(kNotJson));
  }
}

FetchJson make_fetch_json(os::HttpSettings config, std::uint64_t body_limit) {
  return [config = std::move(config), body_limit](const std::string& url) {
    return fetch_json(config, url, body_limit);
  };
}

}  // namespace orvan
