#include "os/http/http_response_posix.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <sys/mman.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/optional.hpp>

namespace orvan::os {
namespace {

namespace http = boost::beast::http;
namespace net = boost::asio;
using boost::system::error_code;

// A large body's buffer is asked to sit on huge pages where the system offers
// them: an installer of 64 MiB then faults in 32 steps instead of 16,384.
void prefer_huge_pages(std::string& buffer) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (buffer.capacity() < 2 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHugePage - 1);
  if (last <= first) return;
  // NOLINTNEXTLINE(performance-no-int-to-ptr) madvise takes the page-aligned address
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // only advice
}

// A body held in a string that takes no byte beyond its limit: once the limit
// is met, the parser hears that the buffer is full and stops where it is.
struct CappedStringBody {
  struct value_type {
    std::string bytes;
    std::uint64_t limit = 0;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    explicit reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    // Room for the body the server announces, never more than the limit: a
    // large body then lands in one buffer instead of being copied as it grows.
    void init(const boost::optional<std::uint64_t>& announced, error_code& ec) {
      ec = {};
      if (!announced || *announced == 0) return;
      try {
        body_.bytes.reserve(static_cast<std::size_t>(std::min(*announced, body_.limit)));
        prefer_huge_pages(body_.bytes);
      } catch (const std::bad_alloc&) {
        // Without the room up front the body still grows as it comes.
      }
    }

    template <class ConstBuffers>
    std::size_t put(const ConstBuffers& buffers, error_code& ec) {
      ec = {};
      std::size_t taken = 0;
      for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers);
           ++it) {
        const net::const_buffer piece = *it;
        const auto room = static_cast<std::size_t>(body_.limit - body_.bytes.size());
        const std::size_t take = std::min(room, piece.size());
        try {
          body_.bytes.append(static_cast<const char*>(piece.data()), take);
        } catch (const std::bad_alloc&) {
          ec = http::error::bad_alloc;
          return taken;
        }
        taken += take;
        if (take < piece.size()) {
          ec = http::error::need_buffer;
          return taken;
        }
      }
      return taken;
    }

    void finish(error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using Parser = http::response_parser<CappedStringBody>;

bool is_status_line_error(const error_code& ec) {
  return ec == http::error::bad_version || ec == http::error::bad_status ||
         ec == http::error::bad_reason;
}

std::string_view body_phrase(const error_code& ec) {
  if (ec == http::error::bad_alloc) return kBodyOutOfMemory;
  if (ec == http::error::partial_message) return kBodyCutShort;
  return kBodyMalformed;
}

enum class Phase { header, body, done };

// How far one call of the parser got: the bytes it used, and whether it can't
// go on without more.
struct Step {
  std::size_t used = 0;
  bool stalled = false;
};

}  // namespace

// The parser is made by next_message() before any step reads it.
// NOLINTBEGIN(bugprone-unchecked-optional-access) made before any read (above)
struct ResponseReader::State {
  explicit State(BodyLimit limit) : body_limit(std::move(limit)) { next_message(); }

  const BodyLimit body_limit;
  std::optional<Parser> parser;
  Phase phase = Phase::header;
  bool any_bytes = false;        // from the server, interim answers included
  bool start_line_taken = false;  // of the message being parsed
  std::string pending;            // bytes the parser has not used yet
  std::optional<HttpFailure> failure;
  HttpResponse response;

  void next_message() {
    parser.emplace();
    parser->header_limit(kHeaderLimitBytes);
    parser->body_limit(boost::none);  // the body's own limit stops it
    start_line_taken = false;
  }

  CappedStringBody::value_type& body() { return parser->get().body(); }

  void fail(HttpFailure why) {
    failure = std::move(why);
    phase = Phase::done;
  }
  void finish(std::optional<std::string_view> body_error = std::nullopt) {
    if (body_error) response.body_error = std::string(*body_error);
    phase = Phase::done;
  }

  HttpFailure malformed(const error_code& ec) const {
    if (!start_line_taken || is_status_line_error(ec))
      return {HttpFailureKind::bad_status, "malformed status line", ec.message()};
    return {HttpFailureKind::bad_header, "malformed header", ec.message()};
  }

  std::uint64_t limit_for(long status) const { return body_limit ? body_limit(status) : 0; }

  void on_header() {
    const unsigned status = parser->get().result_int();
    if (status < 100) {
      fail({HttpFailureKind::bad_status, "malformed status line",
            "status code " + std::to_string(status)});
      return;
    }
    if (status < 200) {
      next_message();  // an interim answer; the real one follows
      return;
    }
    response.status = static_cast<long>(status);
    const std::uint64_t limit = limit_for(response.status);
    if (limit == 0 || parser->is_done()) {
      finish();
      return;
    }
    body().limit = limit;
    parser->eager(true);
    phase = Phase::body;
  }

  Step feed_header(std::string_view bytes) {
    if (bytes.empty()) return {0, true};
    error_code ec;
    const std::size_t used = parser->put(net::buffer(bytes.data(), bytes.size()), ec);
    // Beast may hold back even the status line until the whole block is in,
    // so a first line that has its end counts as taken too.
    start_line_taken = start_line_taken || used > 0 || bytes.find('\n') != std::string_view::npos;
    if (ec == http::error::need_more) return {used, true};
    if (ec) {
      fail(malformed(ec));
      return {used, true};
    }
    if (!parser->is_header_done()) return {used, true};
    on_header();
    return {used, false};
  }

  Step feed_body(std::string_view bytes) {
    if (bytes.empty()) return {0, true};
    error_code ec;
    const std::size_t used = parser->put(net::buffer(bytes.data(), bytes.size()), ec);
    // The limit met is a body read as far as it should be, whatever follows.
    // NOLINTNEXTLINE(bugprone-branch-clone) the error is looked at before "done"
    if (ec == http::error::need_buffer || body().bytes.size() >= body().limit) {
      finish();
    } else if (ec && ec != http::error::need_more) {
      finish(body_phrase(ec));
    } else if (parser->is_done()) {
      finish();
    }
    return {used, used == 0};
  }

  // Feeds what it can of `bytes`; returns how many were used.
  std::size_t feed(std::string_view bytes) {
    std::size_t used = 0;
    while (phase != Phase::done) {
      const std::string_view rest = bytes.substr(used);
      const Step step = phase == Phase::header ? feed_header(rest) : feed_body(rest);
      used += step.used;
      if (step.stalled) break;
    }
    return used;
  }

  // Parsing allocates only for header fields and the body; a failed
  // allocation, like a body limit that throws, ends the answer here.
  void give_up() {
    if (phase == Phase::header) {
      fail({HttpFailureKind::network_error, "out of memory", ""});
    } else {
      finish(kBodyOutOfMemory);
    }
  }
};

ResponseReader::ResponseReader(BodyLimit body_limit)
    : state_(std::make_unique<State>(std::move(body_limit))) {}

ResponseReader::~ResponseReader() = default;

void ResponseReader::take(std::string_view bytes) {
  State& s = *state_;
  if (s.phase == Phase::done || bytes.empty()) return;
  s.any_bytes = true;
  try {
    if (s.pending.empty()) {
      const std::size_t used = s.feed(bytes);
      if (s.phase != Phase::done) s.pending.assign(bytes.substr(used));
    } else {
      s.pending.append(bytes);
      const std::size_t used = s.feed(s.pending);
      s.pending.erase(0, used);
    }
    // What the parser holds back in a body is one line of the chunked framing
    // (a chunk's size and extensions, or a trailer field); Beast bounds only
    // the header block, so a line that never ends is bounded here.
    if (s.phase == Phase::body && s.pending.size() > kFramingLineLimitBytes)
      s.finish(kBodyMalformed);
  } catch (...) {
    s.give_up();
  }
  if (s.phase == Phase::done) s.pending = std::string();
}

void ResponseReader::take_end_of_stream(bool clean) {
  State& s = *state_;
  if (s.phase == Phase::done) return;
  if (s.phase == Phase::header) {
    s.fail({HttpFailureKind::network_error,
            s.any_bytes ? "connection closed before the end of the header"
                        : "connection closed without a response",
            ""});
    return;
  }
  if (!clean) {
    s.finish(kBodyCutShort);
    return;
  }
  error_code ec;
  s.parser->put_eof(ec);
  s.finish(ec ? std::optional(body_phrase(ec)) : std::nullopt);
}

void ResponseReader::take_stream_failure(HttpFailure before_header, std::string body_error) {
  State& s = *state_;
  if (s.phase == Phase::done) return;
  if (s.phase == Phase::header) {
    s.fail(std::move(before_header));
  } else {
    s.finish(body_error);
  }
}

bool ResponseReader::finished() const { return state_->phase == Phase::done; }

bool ResponseReader::header_complete() const { return state_->response.status != 0; }

std::uint64_t ResponseReader::body_received() const {
  return header_complete() && state_->parser ? state_->body().bytes.size() : 0;
}

std::expected<HttpResponse, HttpFailure> ResponseReader::outcome() && {
  State& s = *state_;
  if (s.failure) return std::unexpected(std::move(*s.failure));
  if (s.phase != Phase::done) {
    return std::unexpected(
        HttpFailure{HttpFailureKind::network_error, "the answer was not read to its end", ""});
  }
  HttpResponse response = std::move(s.response);
  response.body = std::move(s.body().bytes);
  return response;
}

// NOLINTEND(bugprone-unchecked-optional-access)

}  // namespace orvan::os
