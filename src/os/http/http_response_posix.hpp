#pragma once
// Reading one HTTP/1.1 answer from the bytes a server sends, with Beast's
// parser doing the parsing: the status line and header block under a size
// limit, interim (1xx) answers skipped, the body framed by its length, by
// chunks or by the end of the stream, and never read past the caller's limit.
// It does no I/O: the connection hands it what arrives and how the stream
// ended, so the same path can be fed from memory.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "os/http/http_transport.hpp"

namespace orvan::os {

// The most bytes a status line and its header block may take together.
inline constexpr std::uint32_t kHeaderLimitBytes = 64 * 1024;
// The most bytes one line of a chunked body's framing may take: a chunk's size
// with its extensions, or one trailer field.
inline constexpr std::uint32_t kFramingLineLimitBytes = 64 * 1024;

class ResponseReader {
 public:
  explicit ResponseReader(BodyLimit body_limit);
  ~ResponseReader();
  ResponseReader(const ResponseReader&) = delete;
  ResponseReader& operator=(const ResponseReader&) = delete;

  // Bytes as they came from the server, in order.
  void take(std::string_view bytes);
  // The stream ended: cleanly (TLS close_notify), or cut (the socket closed
  // without it), which never ends a body well.
  void take_end_of_stream(bool clean);
  // The stream failed. Before the header block is in, the failure stands for
  // the whole request; after it, the body error does.
  void take_stream_failure(HttpFailure before_header, std::string body_error);

  // Nothing more is wanted: the answer is complete, its body limit reached,
  // or it failed. Reading must stop here.
  bool finished() const;
  // Whether a complete final header block is in.
  bool header_complete() const;
  // How many body bytes are in so far; 0 before the header block is.
  std::uint64_t body_received() const;

  // The answer, once finished.
  std::expected<HttpResponse, HttpFailure> outcome() &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvan::os
