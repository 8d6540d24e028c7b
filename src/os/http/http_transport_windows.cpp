// The HTTPS client on WinHTTP. Each request opens its own session, so its
// connection pool (and any TLS session kept in it) ends with the request.
//
// The server's certificate is checked against our roots alone, after the TLS
// handshake, in the callback WinHTTP makes just before it writes the request;
// a certificate that fails closes the request there. Where WinHTTP writes the
// request all the same (Wine does), not a byte of the answer is read. WinHTTP's
// own check runs first; it is told only to let through roots it doesn't know
// itself, since ours need not be in the system store.
#include "os/http/http_transport.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "base/utf.hpp"
#include "os/http/http_roots_windows.hpp"
#include "os/win32_owned.hpp"
#include "os/win32_text.hpp"

namespace orvan::os {
namespace {

using OwnedInternet = Win32Owned<HINTERNET, WinHttpCloseHandle>;
using Clock = std::chrono::steady_clock;

// WinHTTP's errors are worded in winhttp.dll, not in the system's table.
std::string winhttp_error_text(DWORD error) {
  wchar_t* raw = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const Win32Owned<HLOCAL, LocalFree> owned(raw);
  std::string message = "unknown error";
  if (length != 0 && raw != nullptr) {
    std::u16string_view text = utf16_view(raw, length);
    while (text.ends_with(u'\n') || text.ends_with(u'\r') || text.ends_with(u' '))
      text.remove_suffix(1);
    if (auto utf8 = utf16_to_utf8(text); utf8 && !utf8->empty()) message = std::move(*utf8);
  }
  return message + " (os error " + std::to_string(error) + ")";
}

// What one exchange has seen; the status callback fills in the early part.
struct Exchange {
  const TrustedRoots* roots = nullptr;
  std::wstring host;
  bool connected = false;
  bool certificate_checked = false;
  std::optional<std::string> certificate_problem;
};

std::optional<std::string> check_server_certificate(HINTERNET request, const Exchange& exchange) {
  PCCERT_CONTEXT raw = nullptr;
  DWORD size = sizeof(PCCERT_CONTEXT);  // the option fills in one pointer
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) ||
      raw == nullptr)
    return "no server certificate";
  const OwnedCertContext server(raw);
  return exchange.roots->certificate_problem(server.get(), exchange.host);
}

// No exception may unwind through WinHTTP's frames.
void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, void*, DWORD) noexcept {
  if (context == 0) return;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): WinHTTP returns our context, an Exchange*
  auto& exchange = *reinterpret_cast<Exchange*>(context);
  try {
    if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER) exchange.connected = true;
    if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || exchange.certificate_checked) return;
    exchange.certificate_checked = true;
    exchange.certificate_problem = check_server_certificate(handle, exchange);
  } catch (...) {
    exchange.certificate_problem = "the certificate check failed";
  }
  // Closing the handle here is what stops a send on WinHTTP's side; Wine
  // writes the request all the same, and the caller then reads nothing.
  if (exchange.certificate_problem) WinHttpCloseHandle(handle);
}

struct Target {
  std::wstring host;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
  std::wstring path;  // with the query
};

std::optional<Target> crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0) return std::nullopt;
  Target target{.host = std::wstring(parts.lpszHostName, parts.dwHostNameLength),
                .port = parts.nPort,
                .path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength)};
  if (target.path.empty() || target.path.front() != L'/') target.path.insert(0, L"/");
  return target;
}

int milliseconds_left(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 0x7fffffff));
}

// Blocking calls are bounded by what is left of the total time.
bool limit_wait(HINTERNET request, Clock::time_point deadline) {
  const int left = std::max(milliseconds_left(deadline), 1);
  return WinHttpSetTimeouts(request, left, left, left, left) &&
         WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, const_cast<int*>(&left),
                          sizeof left);
}

// WinHTTP's own time-out, or (under Wine) the socket's.
bool is_timeout(DWORD error) { return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT; }

HttpFailure failure_before_headers(DWORD error, const Exchange& exchange) {
  std::string cause = winhttp_error_text(error);
  if (exchange.certificate_problem) {
    return {HttpFailureKind::connection_failed, "certificate not trusted",
            *exchange.certificate_problem};
  }
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return {HttpFailureKind::dns_failed, "could not resolve the host name", std::move(cause)};
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return {HttpFailureKind::connection_failed, "connect error", std::move(cause)};
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      if (!exchange.connected)
        return {HttpFailureKind::connection_failed, "connect timed out", std::move(cause)};
      if (!exchange.certificate_checked) {
        return {HttpFailureKind::connection_failed, "TLS handshake timed out", std::move(cause)};
      }
      return {HttpFailureKind::network_error, "no response within the time limit",
              std::move(cause)};
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return {HttpFailureKind::connection_failed, "certificate not trusted", std::move(cause)};
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return {HttpFailureKind::connection_failed, "TLS handshake failed", std::move(cause)};
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return {HttpFailureKind::bad_status, "malformed status line", std::move(cause)};
    case ERROR_WINHTTP_CONNECTION_ERROR:
      // Before the handshake finished, the far end dropped the TLS connection.
      if (!exchange.certificate_checked) {
        return {HttpFailureKind::connection_failed, "TLS handshake failed", std::move(cause)};
      }
      return {HttpFailureKind::network_error, "connection closed without a response",
              std::move(cause)};
    default: return {HttpFailureKind::network_error, "", std::move(cause)};
  }
}

// Every header line after the status line must be "name: value"; WinHTTP
// passes some malformed ones through.
bool headers_well_formed(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  std::wstring raw(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return false;
  raw.resize(size / sizeof(wchar_t));
  std::wstring_view rest(raw);
  bool status_line = true;
  while (!rest.empty()) {
    const auto end = rest.find(L"\r\n");
    const std::wstring_view line = rest.substr(0, end);
    rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 2);
    if (status_line) {
      status_line = false;
      continue;
    }
    if (!line.empty() && line.find(L':') == std::wstring_view::npos) return false;
  }
  return true;
}

std::optional<std::uint64_t> number_header(HINTERNET request, DWORD query) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (!WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &value, &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  return value;
}

// The TLS layer's own failures (SEC_E_* codes of the security package, which
// the system has no words for in WinHTTP's messages) and WinHTTP's for them.
bool is_secure_channel_failure(DWORD error) {
  constexpr DWORD kSecurityPackageFirst = 0x80090300;
  constexpr DWORD kSecurityPackageLast = 0x800903FF;
  return error == ERROR_WINHTTP_SECURE_FAILURE || error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR ||
         (error >= kSecurityPackageFirst && error <= kSecurityPackageLast);
}

// A failed body read in the user's words: the system's text where it gave an
// error number, never "(os error 0)".
std::string body_read_error(DWORD error) {
  if (is_timeout(error)) return std::string(kBodyTimedOut);
  if (error == 0) return std::string(kBodyCutShort);
  if (is_secure_channel_failure(error)) return std::string(kBodySecureChannelFailed);
  return winhttp_error_text(error);
}

// Reads at most larger chunks than WinHTTP's usual few KiB: an installer of
// tens of MiB then arrives in far fewer calls.
constexpr std::size_t kReadChunk = std::size_t{512} * 1024;

// Reads the body up to `limit` bytes; the error, if it ended early.
std::optional<std::string> read_body(HINTERNET request, std::uint64_t limit,
                                     Clock::time_point deadline, const BodyProgress& on_body,
                                     std::string& body) {
  const auto announced = number_header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  try {
    if (announced) body.reserve(static_cast<std::size_t>(std::min(*announced, limit)));
  } catch (...) {
    // Without the room up front the body still grows as it comes.
  }
  while (body.size() < limit) {
    if (milliseconds_left(deadline) == 0) return std::string(kBodyTimedOut);
    if (!limit_wait(request, deadline)) return body_read_error(GetLastError());
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(limit - body.size(), kReadChunk));
    const std::size_t had = body.size();
    try {
      body.resize(had + want);
    } catch (...) {
      body.resize(had);
      return std::string(kBodyOutOfMemory);
    }
    // Only what has arrived is asked for: a read for more waits until it
    // comes, past any time limit.
    DWORD available = 0;
    DWORD got = 0;
    bool ok = WinHttpQueryDataAvailable(request, &available);
    if (ok && available > 0) {
      ok = WinHttpReadData(request, body.data() + had,
                           std::min(static_cast<DWORD>(want), available), &got);
    }
    const DWORD error = ok ? 0 : GetLastError();
    body.resize(had + (ok ? got : 0));
    if (!ok) return body_read_error(error);
    if (got == 0) {
      // The connection ended; short of what the server promised, that's a cut.
      if (announced && body.size() < *announced) return std::string(kBodyCutShort);
      return std::nullopt;
    }
    report_body_progress(on_body, body.size());
  }
  return std::nullopt;
}

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpSettings settings) : settings_(std::move(settings)) {}

  std::expected<HttpResponse, HttpFailure> get(const std::string& url, const BodyLimit& body_limit,
                                               const BodyProgress& on_body) const override {
    if (auto refused = refuse_before_connecting(url, settings_))
      return std::unexpected(std::move(*refused));
    const auto wide_url = utf8_to_utf16(url);
    const auto target = wide_url ? crack(wide(*wide_url)) : std::nullopt;
    if (!target)
      return std::unexpected(HttpFailure{HttpFailureKind::connection_failed, "malformed URL", url});
    const auto deadline = Clock::now() + settings_.limits.total;

    Exchange exchange;
    exchange.roots = settings_.roots.get();
    exchange.host = target->host;
    auto handles = open(*target, exchange);
    if (!handles) return std::unexpected(std::move(handles).error());
    const HINTERNET request = handles->request.get();

    const bool sent =
        limit_wait(request, deadline) &&
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                           reinterpret_cast<DWORD_PTR>(&exchange));
    const DWORD send_error = sent ? 0 : GetLastError();
    if (exchange.certificate_problem) {
      static_cast<void>(handles->request.release());  // the callback closed it
      return std::unexpected(failure_before_headers(send_error, exchange));
    }
    if (!sent) return std::unexpected(failure_before_headers(send_error, exchange));
    // Without the callback's word the answer is not read before the check.
    if (!exchange.certificate_checked) {
      exchange.certificate_checked = true;
      exchange.certificate_problem = check_server_certificate(request, exchange);
      if (exchange.certificate_problem) return std::unexpected(failure_before_headers(0, exchange));
    }
    if (!limit_wait(request, deadline) || !WinHttpReceiveResponse(request, nullptr)) {
      return std::unexpected(failure_before_headers(GetLastError(), exchange));
    }
    const auto status = number_header(request, WINHTTP_QUERY_STATUS_CODE);
    if (!status) {
      return std::unexpected(HttpFailure{HttpFailureKind::bad_status, "malformed status line", ""});
    }
    if (!headers_well_formed(request)) {
      return std::unexpected(HttpFailure{HttpFailureKind::bad_header, "malformed header", ""});
    }

    HttpResponse response{.status = static_cast<long>(*status), .body = {}, .body_error = {}};
    std::uint64_t limit = 0;
    try {
      limit = body_limit(response.status);
    } catch (...) {
      response.body_error = "the body limit could not be worked out";
      return response;
    }
    if (limit > 0)
      response.body_error = read_body(request, limit, deadline, on_body, response.body);
    return response;
  }

 private:
  struct Handles {
    // Closed in reverse order: request, connection, then the session and its pool.
    OwnedInternet session;
    OwnedInternet connection;
    OwnedInternet request;
  };

  std::expected<Handles, HttpFailure> open(const Target& target, Exchange& exchange) const {
    const auto setup_failed = [] {
      return std::unexpected(HttpFailure{HttpFailureKind::network_error, "HTTP client setup failed",
                                         winhttp_error_text(GetLastError())});
    };
    const auto agent = utf8_to_utf16(settings_.user_agent);
    Handles handles;
    handles.session.reset(WinHttpOpen(agent ? wide(*agent).c_str() : L"",
                                      WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0));
    if (handles.session == nullptr || !configure_session(handles.session.get()))
      return setup_failed();
    handles.connection.reset(
        WinHttpConnect(handles.session.get(), target.host.c_str(), target.port, 0));
    if (handles.connection == nullptr) return setup_failed();
    const wchar_t* accept[] = {L"*/*", nullptr};
    handles.request.reset(WinHttpOpenRequest(handles.connection.get(), L"GET", target.path.c_str(),
                                             nullptr, WINHTTP_NO_REFERER, accept,
                                             WINHTTP_FLAG_SECURE));
    if (handles.request == nullptr || !configure_request(handles.request.get(), exchange))
      return setup_failed();
    return handles;
  }

  bool configure_session(HINTERNET session) const {
    const int connect =
        static_cast<int>(std::clamp<long long>(settings_.limits.connect.count(), 1, 0x7fffffff));
    const int total =
        static_cast<int>(std::clamp<long long>(settings_.limits.total.count(), 1, 0x7fffffff));
    // TLS 1.3 where this WinHTTP knows it; nothing older than 1.2 either way.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols))
        return false;
    }
    return WinHttpSetTimeouts(session, connect, connect, total, total);
  }

  static bool configure_request(HINTERNET request, Exchange& exchange) {
    // Without keep-alive WinHTTP adds no "Connection" header of its own; no
    // connection outlives its request anyway.
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES |
                     WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE;
    // Our roots are not in the system store: WinHTTP is to let an unknown root
    // through, keeping its name and date checks; the callback then decides.
    DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    auto context = reinterpret_cast<DWORD_PTR>(&exchange);
    return WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled) &&
           WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security) &&
           WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) &&
           WinHttpSetStatusCallback(
               request, &on_status,
               WINHTTP_CALLBACK_FLAG_SEND_REQUEST | WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER,
               0) != WINHTTP_INVALID_STATUS_CALLBACK;
  }

  HttpSettings settings_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpSettings settings) {
  return std::make_unique<WinHttpClient>(std::move(settings));
}

}  // namespace orvan::os
