// Reading an answer through Beast's parser, fed from memory as a server would
// send it. Input: a byte for the read size, one for the body limit, one for
// how the stream ends, then the server's bytes. Whatever they are, the read
// must end, keep to the limit and give a response or a failure, never both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os/http/http_response_posix.hpp"

namespace {

using orvan::os::ResponseReader;

// Limits around the edges that matter: nothing, a byte, a few bytes, and
// more than any input holds (scripts/fuzz.sh's -max_len is 1 MiB). The
// reader makes room for an announced length up to the limit, as the program's
// callers want for a signed installer; a larger limit here would let any
// Content-Length trip libFuzzer's allocation limit, which no caller's does.
std::uint64_t limit_from(std::uint8_t byte) {
  constexpr std::uint64_t kLimits[] = {0, 1, 2, 3, 16, 100, 4096, std::uint64_t{1} << 21};
  return kLimits[byte % 8];
}

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::uint64_t limit = limit_from(data[1]);
  const std::uint8_t end = data[2] % 3;  // 0: none, 1: clean, 2: cut
  // A limit of 0 for errors, as the program's callers ask for.
  const orvan::os::BodyLimit body_limit = [limit, skip = (data[1] & 0x80) != 0](long status) {
    return skip && status >= 400 ? 0 : limit;
  };
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);

  ResponseReader reader(body_limit);
  for (std::size_t at = 0; at < bytes.size() && !reader.finished(); at += piece) {
    reader.take(bytes.substr(at, piece));
  }
  if (end != 0) reader.take_end_of_stream(end == 1);
  if (!reader.finished()) return 0;  // still waiting for bytes: fine, nothing to check yet
  const bool header = reader.header_complete();
  const auto outcome = std::move(reader).outcome();
  if (!outcome) {
    require(!outcome.error().text().empty());
    return 0;
  }
  require(header);
  require(outcome->status >= 200 && outcome->status <= 999);
  require(outcome->body.size() <= body_limit(outcome->status));
  require(outcome->body.size() <= bytes.size());
  if (outcome->body_error) require(!outcome->body_error->empty());
  return 0;
}
