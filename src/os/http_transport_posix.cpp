// The HTTPS client on libcurl with OpenSSL. Each request gets a fresh easy
// handle, so nothing (connections, TLS sessions, DNS answers) carries over.
#include "os/http_transport.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/mman.h>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include "os/http_roots_posix.hpp"
#include "os/os_error.hpp"

namespace orvan::os {
namespace {

// libcurl wants its global set-up done once, before any handle exists; a
// function-local static gives that on whichever thread asks first.
void init_curl_once() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)result;  // a failed set-up shows up as a failed curl_easy_init
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// What one exchange has seen; the callbacks fill it in while curl runs.
struct Exchange {
  CURL* easy = nullptr;
  const BodyLimit* body_limit = nullptr;
  const BodyProgress* on_body = nullptr;
  bool status_line_seen = false;
  bool headers_complete = false;
  long status = 0;
  std::uint64_t limit = 0;
  std::string body;
  bool stopped_on_purpose = false;  // we ended the transfer: no body wanted, or the limit reached
};

bool is_blank_line(std::string_view line) { return line == "\r\n" || line == "\n"; }

// A large body's buffer is asked to sit on huge pages where the system offers
// them: an installer of 64 MiB then faults in 32 steps instead of 16,384.
void prefer_huge_pages(std::string& buffer) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (buffer.capacity() < 2 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // only advice
}

// Room for the body the server announces, never more than the limit: a large
// body then lands in one buffer instead of being copied as it grows.
void reserve_announced_body(Exchange& exchange) {
  curl_off_t announced = -1;
  if (curl_easy_getinfo(exchange.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
      announced <= 0)
    return;
  try {
    exchange.body.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(announced), exchange.limit)));
    prefer_huge_pages(exchange.body);
  } catch (...) {
    // Without the room up front the body still grows as it comes.
  }
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    exchange.status_line_seen = true;
    return length;
  }
  // A blank line after the final header block can only end chunked trailers.
  if (!is_blank_line(line) || exchange.headers_complete) return length;
  long status = 0;
  curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;  // an interim answer; the real one follows
  exchange.headers_complete = true;
  exchange.status = status;
  // No exception may unwind through libcurl's C frames; a failure here ends the transfer.
  try {
    exchange.limit = (*exchange.body_limit)(status);
  } catch (...) {
    return 0;
  }
  if (exchange.limit == 0) {
    exchange.stopped_on_purpose = true;
    return 0;  // anything but `length` ends the transfer here, before any body byte
  }
  reserve_announced_body(exchange);
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (!exchange.headers_complete) return 0;
  const std::uint64_t room = exchange.limit - exchange.body.size();
  const size_t take = static_cast<size_t>(std::min<std::uint64_t>(room, length));
  try {
    exchange.body.append(data, take);
  } catch (...) {
    return 0;  // out of memory: the transfer ends as a failed body read
  }
  if (take > 0) report_body_progress(*exchange.on_body, exchange.body.size());
  if (take < length) {
    exchange.stopped_on_purpose = true;
    return take;
  }
  return length;
}

// Ends the transfer once the limit is met exactly, without waiting for a byte
// more that might never come.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.headers_complete && exchange.body.size() >= exchange.limit) {
    exchange.stopped_on_purpose = true;
    return 1;
  }
  return 0;
}

// Replaces whatever trust store curl set up with ours, so only our roots count.
CURLcode on_tls_context(CURL*, void* tls_context, void* user) {
  X509_STORE* store = static_cast<const TrustedRoots*>(user)->store();
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(tls_context), store);
  return CURLE_OK;
}

// Sets options until one fails and remembers the first failure: a client
// missing any of its security settings must not send anything.
class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}

  template <class Value>
  Options& set(CURLoption option, Value value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  CURLcode result() const { return result_; }

 private:
  CURL* easy_;
  CURLcode result_ = CURLE_OK;
};

// Larger reads than libcurl's default 16 KiB: an installer of tens of MiB
// then arrives in far fewer callbacks.
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kTlsVersions =
    static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);

CURLcode configure(CURL* easy, const HttpSettings& settings, const std::string& url,
                   Exchange& exchange, char* error_buffer) {
  Options options(easy);
  options.set(CURLOPT_ERRORBUFFER, error_buffer)
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_URL, url.c_str())
      .set(CURLOPT_HTTPGET, 1L)
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_REDIR_PROTOCOLS_STR, "https")
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      // An empty proxy turns off every proxy, environment variables included.
      .set(CURLOPT_PROXY, "")
      .set(CURLOPT_NOPROXY, "*")
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
      .set(CURLOPT_USERAGENT, settings.user_agent.c_str())
      .set(CURLOPT_ACCEPT_ENCODING, static_cast<char*>(nullptr))
      .set(CURLOPT_SSLVERSION, kTlsVersions)
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_CAINFO, static_cast<char*>(nullptr))
      .set(CURLOPT_CAPATH, static_cast<char*>(nullptr))
      .set(CURLOPT_SSL_CTX_FUNCTION, &on_tls_context)
      .set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(const_cast<TrustedRoots*>(settings.roots.get())))
      .set(CURLOPT_SSL_SESSIONID_CACHE, 0L)
      .set(CURLOPT_FORBID_REUSE, 1L)
      .set(CURLOPT_FRESH_CONNECT, 1L)
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()))
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()))
      .set(CURLOPT_HEADERFUNCTION, &on_header)
      .set(CURLOPT_HEADERDATA, static_cast<void*>(&exchange))
      .set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes)
      .set(CURLOPT_WRITEFUNCTION, &on_body)
      .set(CURLOPT_WRITEDATA, static_cast<void*>(&exchange))
      .set(CURLOPT_XFERINFOFUNCTION, &on_progress)
      .set(CURLOPT_XFERINFODATA, static_cast<void*>(&exchange))
      .set(CURLOPT_NOPROGRESS, 0L);
  return options.result();
}

long os_error(CURL* easy) {
  long error = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
  return error;
}

curl_off_t info_time(CURL* easy, CURLINFO what) {
  curl_off_t micros = 0;
  curl_easy_getinfo(easy, what, &micros);
  return micros;
}

HttpFailure timed_out_before_headers(CURL* easy, std::string message) {
  if (info_time(easy, CURLINFO_CONNECT_TIME_T) == 0) {
    return {HttpFailureKind::connection_failed, "connect timed out", std::move(message)};
  }
  if (info_time(easy, CURLINFO_APPCONNECT_TIME_T) == 0) {
    return {HttpFailureKind::connection_failed, "TLS handshake timed out", std::move(message)};
  }
  return {HttpFailureKind::network_error, "no response within the time limit", std::move(message)};
}

HttpFailure failure_before_headers(CURL* easy, CURLcode code, const Exchange& exchange,
                                   std::string message) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return {HttpFailureKind::dns_failed, "could not resolve the host name", std::move(message)};
    case CURLE_COULDNT_CONNECT: {
      const long error = os_error(easy);
      return {HttpFailureKind::connection_failed, "connect error",
              error != 0 ? os_error_text(error) : std::move(message)};
    }
    case CURLE_OPERATION_TIMEDOUT:
      return timed_out_before_headers(easy, std::move(message));
    case CURLE_PEER_FAILED_VERIFICATION:
      return {HttpFailureKind::connection_failed, "certificate not trusted", std::move(message)};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return {HttpFailureKind::connection_failed, "TLS handshake failed", std::move(message)};
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {HttpFailureKind::bad_status, "not an HTTP response", std::move(message)};
    case CURLE_WEIRD_SERVER_REPLY:
      return exchange.status_line_seen
                 ? HttpFailure{HttpFailureKind::bad_header, "malformed header", std::move(message)}
                 : HttpFailure{HttpFailureKind::bad_status, "malformed status line", std::move(message)};
    case CURLE_GOT_NOTHING:
      return {HttpFailureKind::network_error, "connection closed without a response", std::move(message)};
    default:
      return {HttpFailureKind::network_error, "", std::move(message)};
  }
}

// The system error that a failed read or write reports, as curl words it:
// "Recv failure: Connection reset by peer" or "...: Connection reset by peer, errno 104".
// A TLS failure carries "errno 0": that is no error of the system's.
std::optional<long> error_number_in(std::string_view message) {
  if (const auto at = message.rfind(", errno "); at != std::string_view::npos) {
    const std::string digits(message.substr(at + 8));
    if (!digits.empty() && digits.size() < 6 && digits.find_first_not_of("0123456789") == std::string::npos) {
      const long error = std::stol(digits);
      if (error > 0) return error;
    }
    return std::nullopt;
  }
  const auto colon = message.rfind(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view text = message.substr(colon + 2);
  for (int error = 1; error < 256; ++error) {
    if (std::generic_category().message(error) == text) return error;
  }
  return std::nullopt;
}

bool mentions(std::string_view message, std::string_view word) {
  return message.find(word) != std::string_view::npos;
}

// What a failed read of the body that brought no error number of the
// system's comes to, from curl's own description of it.
std::string_view body_failure_phrase(std::string_view message) {
  if (mentions(message, "chunk")) return kBodyMalformed;
  if (mentions(message, "SSL") || mentions(message, "TLS")) return kBodySecureChannelFailed;
  return kBodyCutShort;
}

std::string body_error(CURL* easy, CURLcode code, std::string message) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return std::string(kBodyTimedOut);
    case CURLE_WRITE_ERROR:
      return std::string(kBodyOutOfMemory);  // the only reason our body callback refuses bytes
    case CURLE_PARTIAL_FILE:
      return std::string(kBodyCutShort);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: {
      // curl's own record of the error number can't be used: closing the TLS
      // session after a reset sends close_notify into the dead socket, and that
      // send's error (a broken pipe) replaces the read's. The message curl keeps
      // is the first one, the read's, so the number is taken from there.
      if (const auto error = error_number_in(message)) return os_error_text(*error);
      if (!mentions(message, "errno 0")) {
        if (const long error = os_error(easy); error > 0) return os_error_text(error);
      }
      return std::string(body_failure_phrase(message));
    }
    default:
      return std::string(body_failure_phrase(message));
  }
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpSettings settings) : settings_(std::move(settings)) {}

  std::expected<HttpResponse, HttpFailure> get(const std::string& url, const BodyLimit& body_limit,
                                               const BodyProgress& on_body) const override {
    if (auto refused = refuse_before_connecting(url, settings_)) return std::unexpected(std::move(*refused));
    init_curl_once();
    EasyHandle easy(curl_easy_init());
    if (easy == nullptr) {
      return std::unexpected(HttpFailure{HttpFailureKind::network_error, "HTTP client unavailable", ""});
    }
    Exchange exchange;
    exchange.easy = easy.get();
    exchange.body_limit = &body_limit;
    exchange.on_body = &on_body;
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    if (const CURLcode set = configure(easy.get(), settings_, url, exchange, error_buffer.data());
        set != CURLE_OK) {
      return std::unexpected(
          HttpFailure{HttpFailureKind::network_error, "HTTP client setup failed", curl_easy_strerror(set)});
    }
    const CURLcode code = curl_easy_perform(easy.get());
    std::string message = error_buffer[0] != '\0' ? error_buffer.data() : curl_easy_strerror(code);
    if (!exchange.headers_complete) {
      if (code == CURLE_OK) {
        return std::unexpected(HttpFailure{HttpFailureKind::network_error, "no response", ""});
      }
      return std::unexpected(failure_before_headers(easy.get(), code, exchange, std::move(message)));
    }
    HttpResponse response{.status = exchange.status, .body = std::move(exchange.body), .body_error = {}};
    if (code != CURLE_OK && !exchange.stopped_on_purpose) {
      response.body_error = body_error(easy.get(), code, std::move(message));
    }
    return response;
  }

 private:
  HttpSettings settings_;
};

}  // namespace

// Made once at start-up: libcurl's global set-up is done here as well, so
// neither costs the first request anything.
std::shared_ptr<const TrustedRoots> trusted_roots_from_pem(std::string pem) {
  init_curl_once();
  return std::make_shared<const TrustedRoots>(pem);
}

std::unique_ptr<HttpClient> make_http_client(HttpSettings settings) {
  return std::make_unique<CurlClient>(std::move(settings));
}

}  // namespace orvan::os
