/*
 * Words a failure as one line, from its kind to its cause.
 */
#include "os/http_transport.hpp"

namespace orvan::os {

std::string_view failure_kind_name(HttpFailureKind kind) {
  switch (kind) {
    case HttpFailureKind::dns_failed: return "Dns Failed";
    case HttpFailureKind::connection_failed: return "Connection Failed";
    case HttpFailureKind::bad_status: return "Bad Status";
    case HttpFailureKind::bad_header: return "Bad Header";
    case HttpFailureKind::network_error: return "Network Error";
  }
  // Reached only by a value outside the enumerators.
  return "Network Error";
}

std::string HttpFailure::text() const {
  std::string out(failure_kind_name(kind));
  for (const std::string* part : {&detail, &cause}) {
    // An empty part brings no separator: with only a cause "x", bad_status reads "Bad Status: x".
    if (!part->empty()) out += ": " + *part;
  }
  return out;
}

}  // namespace orvan::os
