// The HTTPS client on Boost.Beast over Asio and OpenSSL. Each request gets its
// own I/O context, socket and TLS session from the one shared TLS context, so
// nothing (connections, sessions, name answers) carries over. Beast's parser
// reads the answer (ResponseReader); what is ours is the order of the steps,
// their time limits and the words for what failed.
#include "os/http/http_transport.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <string>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "os/http/http_response_posix.hpp"
#include "os/http/http_roots_posix.hpp"
#include "os/http/https_url.hpp"
#include "os/os_error.hpp"

namespace orvan::os {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using Stream = net::ssl::stream<beast::tcp_stream>;

// One TLS record's worth: OpenSSL hands out no more per read.
constexpr std::size_t kReadBytes = std::size_t{16} * 1024;

struct Completion {
  error_code ec;
  std::size_t bytes = 0;
};

inline std::size_t bytes_of() { return 0; }
inline std::size_t bytes_of(std::size_t bytes) { return bytes; }
template <class Other>
std::size_t bytes_of(const Other&) {
  return 0;
}

// Starts one asynchronous operation and runs the context until it is over:
// the steps run one after another, and the stream's deadline bounds each.
template <class Start>
Completion run_to_end(net::io_context& io, Start start) {
  Completion completion;
  start([&completion](error_code ec, auto&&... result) {
    completion.ec = ec;
    completion.bytes = bytes_of(result...);
  });
  io.restart();
  io.run();
  return completion;
}

bool is_system_error(const error_code& ec) {
  return ec.value() > 0 && (ec.category() == boost::system::system_category() ||
                            ec.category() == boost::system::generic_category());
}

// The system's text where there is an error number, else the library's.
std::string error_text(const error_code& ec) {
  return is_system_error(ec) ? os_error_text(ec.value()) : ec.message();
}

bool is_timeout(const error_code& ec) { return ec == beast::error::timeout; }

bool is_tls_error(const error_code& ec) {
  return ec.category() == net::error::get_ssl_category() ||
         ec.category() == net::ssl::error::get_stream_category();
}

// A body read that failed without the server ending the stream.
std::string body_error_text(const error_code& ec) {
  if (is_timeout(ec)) return std::string(kBodyTimedOut);
  if (is_system_error(ec)) return os_error_text(ec.value());
  if (is_tls_error(ec)) return std::string(kBodySecureChannelFailed);
  return std::string(kBodyCutShort);
}

HttpFailure read_failure_before_header(const error_code& ec) {
  if (is_timeout(ec))
    return {HttpFailureKind::network_error, "no response within the time limit", ""};
  if (is_tls_error(ec))
    return {HttpFailureKind::network_error, "secure channel failed", ec.message()};
  return {HttpFailureKind::network_error, "receive failure", error_text(ec)};
}

HttpFailure connect_failure(const error_code& ec) {
  if (is_timeout(ec)) return {HttpFailureKind::connection_failed, "connect timed out", ""};
  return {HttpFailureKind::connection_failed, "connect error", error_text(ec)};
}

HttpFailure handshake_failure(const error_code& ec, SSL* ssl) {
  if (is_timeout(ec)) return {HttpFailureKind::connection_failed, "TLS handshake timed out", ""};
  if (const long verified = SSL_get_verify_result(ssl); verified != X509_V_OK) {
    return {HttpFailureKind::connection_failed, "certificate not trusted",
            X509_verify_cert_error_string(verified)};
  }
  return {HttpFailureKind::connection_failed, "TLS handshake failed", error_text(ec)};
}

// The request line and the three headers the program sends, nothing else: no
// compression is asked for, and no Connection header either, since this side
// closes the connection once the one answer is read.
std::string request_text(const HttpsUrl& url, const std::string& user_agent) {
  return "GET " + url.target + " HTTP/1.1\r\nHost: " + url.authority +
         "\r\nUser-Agent: " + user_agent + "\r\nAccept: */*\r\n\r\n";
}

// The server's name for SNI and the certificate check; an address is checked
// as an address and sent without SNI.
bool name_the_peer(SSL* ssl, const std::string& host) {
  error_code not_an_address;
  (void)net::ip::make_address(host, not_an_address);
  if (!not_an_address) {
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  }
  return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
}

// One request on one connection, from name resolution to the end of the body.
class Exchange {
 public:
  Exchange(const HttpSettings& settings, net::ssl::context& tls, const BodyLimit& body_limit,
           const BodyProgress& on_body)
      : settings_(settings),
        on_body_(on_body),
        started_(Clock::now()),
        deadline_(started_ + settings.limits.total),
        stream_(io_, tls),
        reader_(body_limit) {
    // Buffers stay with the session for its whole short life, not freed and
    // taken again at every record.
    SSL_clear_mode(stream_.native_handle(), SSL_MODE_RELEASE_BUFFERS);
  }

  std::expected<HttpResponse, HttpFailure> run(const HttpsUrl& url) {
    if (auto failed = connect(url)) return std::unexpected(std::move(*failed));
    if (auto failed = handshake(url)) return std::unexpected(std::move(*failed));
    if (auto failed = send(request_text(url, settings_.user_agent)))
      return std::unexpected(std::move(*failed));
    read_answer();
    return std::move(reader_).outcome();
  }

 private:
  beast::tcp_stream& tcp() { return stream_.next_layer(); }

  // The connection's own limit runs from the start of the request, as does the whole one.
  Clock::time_point connect_deadline() const {
    return std::min(deadline_, started_ + settings_.limits.connect);
  }

  // Name resolution blocks: the system can't be made to give up on it, so it
  // may run past the limits. The deadlines still count from the start, so a
  // step that begins after them fails at once.
  std::optional<HttpFailure> connect(const HttpsUrl& url) {
    net::ip::tcp::resolver resolver(io_);
    error_code ec;
    const auto endpoints =
        resolver.resolve(url.host, url.port, net::ip::tcp::resolver::numeric_service, ec);
    if (ec)
      return HttpFailure{HttpFailureKind::dns_failed, "could not resolve the host name",
                         error_text(ec)};
    tcp().expires_at(connect_deadline());
    const Completion connected =
        run_to_end(io_, [&](auto handler) { tcp().async_connect(endpoints, std::move(handler)); });
    if (connected.ec) return connect_failure(connected.ec);
    tcp().socket().set_option(net::ip::tcp::no_delay(true),
                              ec);  // the request goes out as one write
    return std::nullopt;
  }

  std::optional<HttpFailure> handshake(const HttpsUrl& url) {
    SSL* ssl = stream_.native_handle();
    if (!name_the_peer(ssl, url.host)) {
      return HttpFailure{HttpFailureKind::connection_failed, "TLS handshake failed",
                         "the host name can't be checked"};
    }
    tcp().expires_at(connect_deadline());
    const Completion done = run_to_end(io_, [&](auto handler) {
      stream_.async_handshake(net::ssl::stream_base::client, std::move(handler));
    });
    if (done.ec) return handshake_failure(done.ec, ssl);
    return std::nullopt;
  }

  std::optional<HttpFailure> send(const std::string& request) {
    tcp().expires_at(deadline_);
    const Completion sent = run_to_end(io_, [&](auto handler) {
      net::async_write(stream_, net::buffer(request), std::move(handler));
    });
    if (!sent.ec) return std::nullopt;
    if (is_timeout(sent.ec))
      return HttpFailure{HttpFailureKind::network_error, "no response within the time limit", ""};
    return HttpFailure{HttpFailureKind::network_error, "could not send the request",
                       error_text(sent.ec)};
  }

  void read_answer() {
    std::array<char, kReadBytes> buffer;
    while (!reader_.finished()) {
      const Completion read = run_to_end(io_, [&](auto handler) {
        stream_.async_read_some(net::buffer(buffer), std::move(handler));
      });
      reader_.take(std::string_view(buffer.data(), read.bytes));
      tell_of_body();
      if (!read.ec || reader_.finished()) continue;
      if (read.ec == net::error::eof) {
        reader_.take_end_of_stream(true);  // the server's close_notify
      } else if (read.ec == net::ssl::error::stream_truncated) {
        reader_.take_end_of_stream(false);  // the socket closed without it
      } else {
        reader_.take_stream_failure(read_failure_before_header(read.ec), body_error_text(read.ec));
      }
    }
  }

  // The listener hears of each step the body's count takes, on this thread.
  void tell_of_body() {
    const std::uint64_t received = reader_.body_received();
    if (received == told_) return;
    told_ = received;
    report_body_progress(on_body_, received);
  }

  const HttpSettings& settings_;
  const BodyProgress& on_body_;
  std::uint64_t told_ = 0;
  const Clock::time_point started_;
  const Clock::time_point deadline_;
  net::io_context io_{1};
  Stream stream_;
  ResponseReader reader_;
};

class BeastClient final : public HttpClient {
 public:
  explicit BeastClient(HttpSettings settings) : settings_(std::move(settings)) {}

  std::expected<HttpResponse, HttpFailure> get(const std::string& url, const BodyLimit& body_limit,
                                               const BodyProgress& on_body) const override {
    if (auto refused = refuse_before_connecting(url, settings_))
      return std::unexpected(std::move(*refused));
    const auto parts = split_https_url(url);
    if (!parts)
      return std::unexpected(HttpFailure{HttpFailureKind::connection_failed, "malformed URL", url});
    net::ssl::context* tls = settings_.roots->tls_context();
    if (tls == nullptr) {
      return std::unexpected(HttpFailure{HttpFailureKind::connection_failed, "no TLS context", ""});
    }
    // Every step reports through error codes; what could still be thrown is a
    // failed allocation while setting up, which ends the request here.
    std::expected<HttpResponse, HttpFailure> outcome;
    try {
      Exchange exchange(settings_, *tls, body_limit, on_body);
      outcome = exchange.run(*parts);
    } catch (const std::exception& e) {
      outcome = std::unexpected(
          HttpFailure{HttpFailureKind::network_error, "HTTP client unavailable", e.what()});
    }
    // A failed handshake or read can leave OpenSSL errors queued on this
    // thread; they belong to this request and end with it.
    ERR_clear_error();
    return outcome;
  }

 private:
  HttpSettings settings_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpSettings settings) {
  return std::make_unique<BeastClient>(std::move(settings));
}

}  // namespace orvan::os
