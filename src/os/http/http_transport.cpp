#include "os/http/http_transport.hpp"

#include <algorithm>
#include <cctype>

namespace orvan::os {
namespace {

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() &&
         std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::string_view failure_kind_name(HttpFailureKind kind) {
  switch (kind) {
    case HttpFailureKind::dns_failed: return "Dns Failed";
    case HttpFailureKind::connection_failed: return "Connection Failed";
    case HttpFailureKind::bad_status: return "Bad Status";
    case HttpFailureKind::bad_header: return "Bad Header";
    case HttpFailureKind::network_error: return "Network Error";
  }
  return "Network Error";
}

std::string HttpFailure::text() const {
  std::string out(failure_kind_name(kind));
  for (const std::string* part : {&detail, &cause}) {
    if (!part->empty()) out += ": " + *part;
  }
  return out;
}

std::optional<HttpFailure> refuse_before_connecting(std::string_view url,
                                                    const HttpSettings& settings) {
  if (!is_https_url(url))
    return HttpFailure{HttpFailureKind::connection_failed, "not an https URL", std::string(url)};
  if (settings.roots == nullptr)
    return HttpFailure{HttpFailureKind::connection_failed, "no trusted roots", ""};
  return std::nullopt;
}

void report_body_progress(const BodyProgress& on_body, std::uint64_t received) noexcept {
  if (!on_body) return;
  // A listener's trouble must not end a download, nor unwind through a C library's frames.
  try {
    on_body(received);
  } catch (...) {
  }
}

}  // namespace orvan::os
