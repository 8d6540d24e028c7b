// The HTTPS client on OpenSSL and sockets. Every request resolves the host,
// opens its own TCP connection and runs a full TLS handshake from the roots'
// shared context, which keeps no sessions: nothing (connections, TLS
// sessions, DNS answers) carries over from one request to the next.
#include "os/http_transport.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "os/http_roots_posix.hpp"
#include "os/os_error.hpp"

namespace orvan::os {
namespace {

using Clock = std::chrono::steady_clock;
using Failure = std::unexpected<HttpFailure>;

// ---- the URL

struct Target {
  std::string host;  // without brackets for an IPv6 literal
  std::string port;
  std::string host_header;
  std::string path;  // path and query, as sent
  bool host_is_ip = false;
};

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() &&
         std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

// Only what may stand in a request line: no spaces, controls or bytes above ASCII.
bool is_request_target_text(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c > 0x20 && c < 0x7F; });
}

bool is_host_name(std::string_view host) {
  return !host.empty() && std::ranges::all_of(host, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  });
}

std::optional<Target> parse_target(std::string_view url) {
  url.remove_prefix(std::string_view("https://").size());
  url = url.substr(0, url.find('#'));
  const auto slash = url.find_first_of("/?");
  std::string_view authority = url.substr(0, slash);
  std::string path(slash == std::string_view::npos ? "/" : url.substr(slash));
  if (path.front() == '?') path.insert(path.begin(), '/');
  if (!is_request_target_text(path) || authority.find('@') != std::string_view::npos) return std::nullopt;

  Target target;
  target.path = std::move(path);
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    target.host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    port = rest.empty() ? rest : rest.substr(1);
    in6_addr ignored{};
    if (inet_pton(AF_INET6, target.host.c_str(), &ignored) != 1) return std::nullopt;
    target.host_is_ip = true;
  } else {
    const auto colon = authority.rfind(':');
    target.host = authority.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    if (!is_host_name(target.host)) return std::nullopt;
    in_addr ignored{};
    target.host_is_ip = inet_pton(AF_INET, target.host.c_str(), &ignored) == 1;
  }
  unsigned number = 443;
  if (!port.empty()) {
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc{} || end != port.data() + port.size() || number == 0 || number > 65535)
      return std::nullopt;
  }
  target.port = std::to_string(number);
  // The default port is left out of Host, as clients commonly do.
  const std::string shown = authority.starts_with('[') ? "[" + target.host + "]" : target.host;
  target.host_header = number == 443 ? shown : shown + ":" + target.port;
  return target;
}

// ---- time limits

struct Deadlines {
  Clock::time_point connect;  // for the TCP connection and the TLS handshake
  Clock::time_point total;    // for everything, the body included
};

int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// 1 when the socket is ready, 0 when the deadline passed, -1 on a poll error.
int wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const int left = milliseconds_left(deadline);
    if (left == 0 && Clock::now() >= deadline) return 0;
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    const int ready = poll(&entry, 1, left);
    if (ready > 0) return 1;
    if (ready < 0 && errno != EINTR) return -1;
  }
}

// ---- names and connections

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};
using AddrInfo = std::unique_ptr<addrinfo, AddrInfoFree>;

// One name lookup, owned jointly by the request and the thread doing it, so
// a request that stops waiting leaves the thread nothing dangling.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  int result = 0;
  AddrInfo found;
};

std::expected<AddrInfo, HttpFailure> lookup_with_limit(const Target& target, Clock::time_point deadline) {
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host = target.host, port = target.port] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      const int result = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
      std::lock_guard lock(lookup->mutex);
      lookup->result = result;
      lookup->found.reset(found);
      lookup->done = true;
      lookup->done_signal.notify_all();
    }).detach();
  } catch (...) {
    return Failure({HttpFailureKind::dns_failed, "could not resolve the host name", "no thread for the lookup"});
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done_signal.wait_until(lock, deadline, [&] { return lookup->done; }))
    return Failure({HttpFailureKind::dns_failed, "could not resolve the host name", "lookup timed out"});
  if (lookup->result != 0 || lookup->found == nullptr)
    return Failure({HttpFailureKind::dns_failed, "could not resolve the host name",
                    gai_strerror(lookup->result)});
  return std::move(lookup->found);
}

// Addresses in the order to try them. Loopback names and address literals
// are answered here, as the system would, without a lookup thread.
std::expected<AddrInfo, HttpFailure> resolve(const Target& target, Clock::time_point deadline) {
  std::string_view host = target.host;
  const bool loopback_name = host == "localhost" || host.ends_with(".localhost");
  if (!target.host_is_ip && !loopback_name) return lookup_with_limit(target, deadline);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = target.host_is_ip ? AI_NUMERICHOST | AI_NUMERICSERV : AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const char* name = target.host_is_ip ? target.host.c_str() : nullptr;  // null: the loopback addresses
  if (const int result = getaddrinfo(name, target.port.c_str(), &hints, &found); result != 0)
    return Failure({HttpFailureKind::dns_failed, "could not resolve the host name", gai_strerror(result)});
  return AddrInfo(found);
}

// A connected non-blocking socket, or 0 with errno set.
std::expected<Socket, int> connect_one(const addrinfo& address, Clock::time_point deadline) {
  Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address.ai_protocol));
  if (socket.fd() < 0) return std::unexpected(errno);
  if (connect(socket.fd(), address.ai_addr, address.ai_addrlen) == 0) return socket;
  if (errno != EINPROGRESS) return std::unexpected(errno);
  const int ready = wait_for(socket.fd(), POLLOUT, deadline);
  if (ready == 0) return std::unexpected(ETIMEDOUT);
  if (ready < 0) return std::unexpected(errno);
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return std::unexpected(errno);
  if (error != 0) return std::unexpected(error);
  return socket;
}

std::expected<Socket, HttpFailure> connect_any(const addrinfo* addresses, Clock::time_point deadline) {
  int last_error = ECONNREFUSED;
  for (const addrinfo* at = addresses; at != nullptr; at = at->ai_next) {
    auto socket = connect_one(*at, deadline);
    if (socket) return std::move(*socket);
    last_error = socket.error();
    if (last_error == ETIMEDOUT && Clock::now() >= deadline)
      return Failure({HttpFailureKind::connection_failed, "connect timed out", os_error_text(ETIMEDOUT)});
  }
  return Failure({HttpFailureKind::connection_failed, "connect error", os_error_text(last_error)});
}

// ---- TLS over the socket

// A socket BIO that never raises SIGPIPE: a peer that is gone shows up as an
// error from the write, not as a signal that ends the program.
int bio_write(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t sent = send(BIO_get_fd(bio, nullptr), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int bio_read(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t got = recv(BIO_get_fd(bio, nullptr), data, static_cast<size_t>(size), 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(got);
}

long bio_ctrl(BIO* bio, int command, long number, void* pointer) {
  switch (command) {
    case BIO_C_SET_FD:
      BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(pointer))));
      BIO_set_init(bio, 1);
      return 1;
    case BIO_C_GET_FD: {
      const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
      if (pointer != nullptr) *static_cast<int*>(pointer) = fd;
      return fd;
    }
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      (void)number;
      return 0;
  }
}

// Built once, on first use, and never changed: a table of functions.
const BIO_METHOD* socket_method() {
  static const BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "orvan socket");
    if (made != nullptr && (BIO_meth_set_write(made, bio_write) != 1 || BIO_meth_set_read(made, bio_read) != 1 ||
                            BIO_meth_set_ctrl(made, bio_ctrl) != 1)) {
      BIO_meth_free(made);
      made = nullptr;
    }
    return made;
  }();
  return method;
}

// What one read from the connection gave.
struct Read {
  std::size_t size = 0;
  bool end = false;      // the peer closed the connection cleanly
  bool timed_out = false;
  std::string error;     // set when the read failed

  static Read bytes(std::size_t size) { return Read{size, false, false, {}}; }
  static Read closed() { return Read{0, true, false, {}}; }
  static Read timeout() { return Read{0, false, true, {}}; }
  static Read failed(std::string error) { return Read{0, false, false, std::move(error)}; }
};

class TlsConnection {
 public:
  TlsConnection(Socket socket, SSL* ssl) : socket_(std::move(socket)), ssl_(ssl) {}

  // The handshake, the chain and the host name; the failure as the caller reports it.
  std::optional<HttpFailure> handshake(Clock::time_point deadline) {
    for (;;) {
      ERR_clear_error();
      const int result = SSL_connect(ssl_.get());
      const int saved_errno = errno;
      if (result == 1) return std::nullopt;
      const int error = SSL_get_error(ssl_.get(), result);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        const int ready = wait_for(socket_.fd(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
        if (ready > 0) continue;
        return HttpFailure{HttpFailureKind::connection_failed, "TLS handshake timed out", ""};
      }
      return handshake_failure(error, saved_errno);
    }
  }

  // Writes all of `bytes`; the system's error text when it can't.
  std::optional<std::string> write_all(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
      ERR_clear_error();
      const int sent = SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()));
      const int saved_errno = errno;
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      const int error = SSL_get_error(ssl_.get(), sent);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        if (wait_for(socket_.fd(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline) > 0) continue;
        return std::string("timed out sending the request");
      }
      return io_error_text(error, saved_errno);
    }
    return std::nullopt;
  }

  Read read_some(char* into, std::size_t room, Clock::time_point deadline) {
    for (;;) {
      ERR_clear_error();
      const int got = SSL_read(ssl_.get(), into, static_cast<int>(std::min<std::size_t>(room, 1 << 30)));
      const int saved_errno = errno;
      if (got > 0) return Read::bytes(static_cast<std::size_t>(got));
      const int error = SSL_get_error(ssl_.get(), got);
      if (error == SSL_ERROR_ZERO_RETURN) return Read::closed();
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        if (wait_for(socket_.fd(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline) > 0) continue;
        return Read::timeout();
      }
      return Read::failed(io_error_text(error, saved_errno));
    }
  }

 private:
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };

  HttpFailure handshake_failure(int error, int saved_errno) const {
    if (const long verified = SSL_get_verify_result(ssl_.get()); verified != X509_V_OK) {
      return {HttpFailureKind::connection_failed, "certificate not trusted",
              X509_verify_cert_error_string(verified)};
    }
    return {HttpFailureKind::connection_failed, "TLS handshake failed", io_error_text(error, saved_errno)};
  }

  static std::string io_error_text(int error, int saved_errno) {
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
      return saved_errno != 0 ? os_error_text(saved_errno) : std::string("connection closed unexpectedly");
    }
    std::array<char, 256> text{};
    ERR_error_string_n(ERR_peek_last_error(), text.data(), text.size());
    ERR_clear_error();
    return text.data();
  }

  Socket socket_;  // declared first, so the TLS state goes before its socket
  std::unique_ptr<SSL, SslFree> ssl_;
};

std::optional<HttpFailure> check_host_name(SSL* ssl, const Target& target) {
  const bool ok = target.host_is_ip
                      ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target.host.c_str()) == 1
                      : SSL_set_tlsext_host_name(ssl, target.host.c_str()) == 1 &&
                            SSL_set1_host(ssl, target.host.c_str()) == 1;
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (ok) return std::nullopt;
  return HttpFailure{HttpFailureKind::connection_failed, "TLS handshake failed", "host name not usable"};
}

std::expected<TlsConnection, HttpFailure> open_tls(const TrustedRoots& roots, const Target& target,
                                                   Socket socket) {
  const HttpFailure setup_failed{HttpFailureKind::connection_failed, "TLS handshake failed", "TLS set-up failed"};
  SSL_CTX* context = roots.tls_context();
  const BIO_METHOD* method = socket_method();
  if (context == nullptr || method == nullptr) return Failure(setup_failed);
  int fd = socket.fd();
  SSL* ssl = SSL_new(context);
  if (ssl == nullptr) return Failure(setup_failed);
  TlsConnection connection(std::move(socket), ssl);  // owns the TLS state from here on
  BIO* bio = BIO_new(method);
  if (bio == nullptr) return Failure(setup_failed);
  BIO_ctrl(bio, BIO_C_SET_FD, 0, &fd);  // the descriptor stays the Socket's to close
  SSL_set_bio(ssl, bio, bio);            // and the BIO the TLS state's to free
  if (auto failure = check_host_name(ssl, target)) return Failure(*failure);
  SSL_set_connect_state(ssl);
  return connection;
}

// ---- HTTP/1.1 over the connection

// Reads the head line by line, then the body, through one buffer.
class Reader {
 public:
  Reader(TlsConnection& connection, Clock::time_point deadline) : connection_(connection), deadline_(deadline) {}

  // The next line without its line end, or the read that ended it.
  std::expected<std::string, Read> line(std::size_t longest) {
    for (;;) {
      const auto end = std::find(buffer_.begin() + static_cast<long>(start_), buffer_.begin() + static_cast<long>(filled_), '\n');
      if (end != buffer_.begin() + static_cast<long>(filled_)) {
        std::string text(buffer_.begin() + static_cast<long>(start_), end);
        start_ = static_cast<std::size_t>(end - buffer_.begin()) + 1;
        if (text.ends_with('\r')) text.pop_back();
        return text;
      }
      if (filled_ - start_ >= longest) return std::unexpected(Read::failed("line too long"));
      if (Read more = fill(); more.size == 0) return std::unexpected(more);
    }
  }

  // Up to `room` body bytes into `into`: what is buffered first, then straight from the connection.
  Read some(char* into, std::size_t room) {
    if (start_ < filled_) {
      const std::size_t take = std::min(room, filled_ - start_);
      std::memcpy(into, buffer_.data() + start_, take);
      start_ += take;
      return Read::bytes(take);
    }
    return connection_.read_some(into, room, deadline_);
  }

 private:
  Read fill() {
    if (start_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + start_, filled_ - start_);
      filled_ -= start_;
      start_ = 0;
    }
    if (filled_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    Read more = connection_.read_some(buffer_.data() + filled_, buffer_.size() - filled_, deadline_);
    filled_ += more.size;
    return more;
  }

  TlsConnection& connection_;
  Clock::time_point deadline_;
  std::vector<char> buffer_ = std::vector<char>(16 * 1024);
  std::size_t start_ = 0;
  std::size_t filled_ = 0;
};

constexpr std::size_t kLongestHeadLine = 100 * 1024;
constexpr std::size_t kMostHeadLines = 200;

struct Head {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> decimal(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "HTTP/1.x NNN[ reason]": the status, or nothing.
std::optional<long> status_of(std::string_view line) {
  if (line.size() < 12 || !(line.starts_with("HTTP/1.0 ") || line.starts_with("HTTP/1.1 "))) return std::nullopt;
  const std::string_view code = line.substr(9, 3);
  if (!std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (line.size() > 12 && line[12] != ' ') return std::nullopt;
  return std::stol(std::string(code));
}

HttpFailure head_read_failure(const Read& read) {
  if (read.timed_out) return {HttpFailureKind::network_error, "no response within the time limit", ""};
  if (read.end) return {HttpFailureKind::network_error, "connection closed without a response", ""};
  return {HttpFailureKind::network_error, "", read.error};
}

// One header line into the head; false when the line isn't a header.
bool take_header(std::string_view line, Head& head) {
  const auto colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  if (name.find_first_of(" \t") != std::string_view::npos) return false;
  const std::string_view value = trim(line.substr(colon + 1));
  const std::string key = lower(name);
  if (key == "content-length") {
    const auto length = decimal(value);
    if (!length || (head.content_length && *head.content_length != *length)) return false;
    head.content_length = length;
  } else if (key == "transfer-encoding") {
    head.chunked = lower(value).ends_with("chunked");
  }
  return true;
}

// The final answer's status line and headers; interim (1xx) answers are skipped.
std::expected<Head, HttpFailure> read_head(Reader& reader) {
  for (;;) {
    auto status_line = reader.line(kLongestHeadLine);
    if (!status_line) return Failure(head_read_failure(status_line.error()));
    const auto status = status_of(*status_line);
    if (!status) {
      return status_line->starts_with("HTTP/")
                 ? Failure({HttpFailureKind::bad_status, "malformed status line", *status_line})
                 : Failure({HttpFailureKind::bad_status, "not an HTTP response", ""});
    }
    Head head;
    head.status = *status;
    for (std::size_t count = 0;; ++count) {
      auto header = reader.line(kLongestHeadLine);
      if (!header) return Failure(head_read_failure(header.error()));
      if (header->empty()) break;
      if (count == kMostHeadLines || !take_header(*header, head))
        return Failure({HttpFailureKind::bad_header, "malformed header", ""});
    }
    if (head.status >= 200) return head;
  }
}

bool has_no_body(long status) { return status == 204 || status == 304; }

std::string body_read_error(const Read& read) {
  if (read.timed_out) return std::string(kBodyTimedOut);
  if (!read.error.empty()) return read.error;
  return "connection closed before the end of the body";
}

// Appends up to `want` bytes; the read that stopped it short, if any.
std::optional<Read> append_body(Reader& reader, std::string& body, std::uint64_t want) {
  constexpr std::size_t kLargestRead = 512 * 1024;
  while (want > 0) {
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(want, kLargestRead));
    Read read;
    const std::size_t before = body.size();
    body.resize_and_overwrite(before + room, [&](char* data, std::size_t) {
      read = reader.some(data + before, room);
      return before + read.size;
    });
    if (read.size == 0) return read;
    want -= read.size;
  }
  return std::nullopt;
}

// The chunked body, up to `limit` bytes of its data; an error text when it broke off.
std::optional<std::string> read_chunked(Reader& reader, std::string& body, std::uint64_t limit) {
  for (;;) {
    auto size_line = reader.line(1024);
    if (!size_line) return body_read_error(size_line.error());
    const std::string_view digits = trim(std::string_view(*size_line).substr(0, size_line->find(';')));
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
      return std::string("malformed chunked body");
    if (size == 0) return std::nullopt;  // trailers, if any, stay unread: the body is whole
    const std::uint64_t take = std::min(size, limit - body.size());
    if (auto short_read = append_body(reader, body, take)) return body_read_error(*short_read);
    if (body.size() >= limit) return std::nullopt;
    auto chunk_end = reader.line(2);
    if (!chunk_end) return body_read_error(chunk_end.error());
    if (!chunk_end->empty()) return std::string("malformed chunked body");
  }
}

// Reads the body as the head frames it, never more than `limit` bytes.
std::optional<std::string> read_body(Reader& reader, const Head& head, std::uint64_t limit, std::string& body) {
  if (has_no_body(head.status)) return std::nullopt;
  if (head.chunked) return read_chunked(reader, body, limit);
  if (head.content_length) {
    try {
      body.reserve(static_cast<std::size_t>(std::min(*head.content_length, limit)));
    } catch (...) {
      // Without the room up front the body still grows as it comes.
    }
    const std::uint64_t want = std::min(*head.content_length, limit);
    if (auto short_read = append_body(reader, body, want)) {
      if (short_read->end && short_read->error.empty())
        return "transfer closed with " + std::to_string(*head.content_length - body.size()) +
               " bytes remaining to read";
      return body_read_error(*short_read);
    }
    return std::nullopt;
  }
  // No length: the body runs to the end of the connection.
  if (auto short_read = append_body(reader, body, limit); short_read && !short_read->end)
    return body_read_error(*short_read);
  return std::nullopt;
}

std::string request_text(const Target& target, const std::string& user_agent) {
  return "GET " + target.path + " HTTP/1.1\r\nHost: " + target.host_header + "\r\nUser-Agent: " + user_agent +
         "\r\nAccept: */*\r\n\r\n";
}

class OpenSslClient final : public HttpClient {
 public:
  explicit OpenSslClient(HttpSettings settings) : settings_(std::move(settings)) {}

  std::expected<HttpResponse, HttpFailure> get(const std::string& url,
                                               const BodyLimit& body_limit) const override {
    // Only running out of memory throws here, and it must not leave the seam as an exception.
    try {
      return request(url, body_limit);
    } catch (...) {
      return Failure({HttpFailureKind::network_error, "HTTP client unavailable", "out of memory"});
    }
  }

 private:
  std::expected<HttpResponse, HttpFailure> request(const std::string& url, const BodyLimit& body_limit) const {
    if (!is_https_url(url)) return Failure({HttpFailureKind::connection_failed, "not an https URL", url});
    if (settings_.roots == nullptr)
      return Failure({HttpFailureKind::connection_failed, "no trusted roots", ""});
    const auto target = parse_target(url);
    if (!target) return Failure({HttpFailureKind::network_error, "malformed URL", ""});
    const Clock::time_point start = Clock::now();
    const Deadlines deadlines{.connect = start + std::min(settings_.connect_timeout, settings_.total_timeout),
                              .total = start + settings_.total_timeout};

    auto addresses = resolve(*target, deadlines.connect);
    if (!addresses) return Failure(addresses.error());
    auto socket = connect_any(addresses->get(), deadlines.connect);
    if (!socket) return Failure(socket.error());
    auto connection = open_tls(*settings_.roots, *target, std::move(*socket));
    if (!connection) return Failure(connection.error());
    return exchange(*connection, *target, deadlines, body_limit);
  }

  std::expected<HttpResponse, HttpFailure> exchange(TlsConnection& connection, const Target& target,
                                                    const Deadlines& deadlines,
                                                    const BodyLimit& body_limit) const {
    if (auto failure = connection.handshake(deadlines.connect)) return Failure(*failure);
    if (auto error = connection.write_all(request_text(target, settings_.user_agent), deadlines.total))
      return Failure({HttpFailureKind::network_error, "sending the request failed", *error});
    Reader reader(connection, deadlines.total);
    auto head = read_head(reader);
    if (!head) return Failure(head.error());

    HttpResponse response{.status = head->status, .body = {}, .body_error = {}};
    std::uint64_t limit = 0;
    try {
      limit = body_limit(head->status);
    } catch (...) {
      response.body_error = "the body could not be read";
      return response;
    }
    if (limit == 0) return response;
    try {
      response.body_error = read_body(reader, *head, limit, response.body);
    } catch (const std::bad_alloc&) {
      response.body_error = "out of memory reading the body";
    }
    return response;
  }

  HttpSettings settings_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpSettings settings) {
  return std::make_unique<OpenSslClient>(std::move(settings));
}

}  // namespace orvan::os
