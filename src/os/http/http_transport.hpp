#pragma once
// HTTPS GET, the only kind of request the program makes. Every request runs on
// a new connection, trusts only the roots it is given, follows no redirect and
// uses no proxy. What happened is reported in three layers, so each caller can
// word it its own way: no answer at all, a status, or a body that stopped short.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvan::os {

// The trusted root certificates. Built from PEM text; the certificates are
// parsed once, when the set is made, and only read afterwards, so one set can
// be shared by any number of clients on any threads.
class TrustedRoots;
std::shared_ptr<const TrustedRoots> trusted_roots_from_pem(const std::string& pem);

// How long a request may take: to connect, and in all.
struct HttpLimits {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds total{30'000};  // from the start of the request to the end of the body
};

struct HttpSettings {
  std::string user_agent;
  std::shared_ptr<const TrustedRoots> roots;
  HttpLimits limits;
};

enum class HttpFailureKind { dns_failed, connection_failed, bad_status, bad_header, network_error };

// "Dns Failed", "Connection Failed", "Bad Status", "Bad Header", "Network Error".
std::string_view failure_kind_name(HttpFailureKind kind);

// No complete status line and header block arrived.
struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::network_error;
  std::string detail;  // may be empty
  std::string cause;  // may be empty

  // The kind's name, then ": " and the detail, then ": " and the cause, each where present.
  std::string text() const;
};

// The body error when the time limit ran out after the headers were in.
inline constexpr std::string_view kBodyTimedOut = "timed out reading response";
// Body errors that come with no error number of the system's.
inline constexpr std::string_view kBodyCutShort =
    "the connection closed before the end of the body";
inline constexpr std::string_view kBodySecureChannelFailed =
    "the secure channel failed while reading the body";
inline constexpr std::string_view kBodyMalformed = "the body's framing is malformed";
inline constexpr std::string_view kBodyOutOfMemory = "out of memory";

struct HttpResponse {
  long status = 0;
  std::string body;  // the bytes read, never more than the body limit
  // Why the body ended before its end: kBodyTimedOut, the system's message
  // followed by " (os error N)" where the system gave an error number, or one
  // of the phrases above. Never a text that reads as success.
  std::optional<std::string> body_error;
};

// How many body bytes to read for a status. Reading stops at the end of the
// body or once that many bytes are in; 0 leaves the body unread.
using BodyLimit = std::function<std::uint64_t(long status)>;

// Told the number of body bytes read so far, each time more have come in, on
// the thread that called get() and never after get() has returned. It is only
// told: whatever it throws is dropped and the read goes on.
using BodyProgress = std::function<void(std::uint64_t received)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GET for an https URL, with no body and no headers beyond the client's own;
  // on_body, when given, hears of the body as it comes in.
  virtual std::expected<HttpResponse, HttpFailure> get(const std::string& url,
                                                       const BodyLimit& body_limit,
                                                       const BodyProgress& on_body = {}) const = 0;
};

// For the backends: why a request must not be made at all (not an https URL,
// no trusted roots), or nothing when it may.
std::optional<HttpFailure> refuse_before_connecting(std::string_view url,
                                                    const HttpSettings& settings);

// For the backends: tells on_body, if there is one, of the count read so far.
void report_body_progress(const BodyProgress& on_body, std::uint64_t received) noexcept;

// A new client; it holds no connections between requests.
std::unique_ptr<HttpClient> make_http_client(HttpSettings settings);

}  // namespace orvan::os
