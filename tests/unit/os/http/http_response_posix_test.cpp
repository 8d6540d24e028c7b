// Reading an answer from the bytes a server sends, fed from memory: whole, a
// byte at a time and in small pieces, so no case depends on how reads split.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "os/http/http_response_posix.hpp"

namespace orvan::os {
namespace {

// What the stream does after the case's bytes. With none it stays silent, so the bytes alone must
// finish the answer; clean and cut are passed to take_end_of_stream as true and false.
enum class End { none, clean, cut };

// One row of the table. When failure is set, only the start of the error text is compared, and
// status, body and body_error are ignored.
struct AnswerCase {
  std::string name;
  std::string bytes;
  End end = End::none;
  std::uint64_t limit = 1000;  // for any status; 0 for 400 and up when skip_errors
  // Either a response...
  long status = 0;
  std::string body{};
  std::optional<std::string_view> body_error{};
  // ...or a failure, by its text's start.
  std::optional<std::string> failure{};
  // Makes the limit 0 for a status of 400 and up, so the reader must finish at the end of the
  // header although a Content-Length of 2 promises a body.
  bool skip_errors = false;
};

// Lets GoogleTest print a failing case by its name instead of dumping the object's raw bytes.
std::ostream& operator<<(std::ostream& out, const AnswerCase& c) { return out << c.name; }

// body_error is kept as a view, so its text must outlive the case; the table passes named
// constants.
AnswerCase answer(std::string name, std::string bytes, End end, long status, std::string body,
                  std::optional<std::string_view> body_error = std::nullopt) {
  return {.name = std::move(name),
          .bytes = std::move(bytes),
          .end = end,
          .status = status,
          .body = std::move(body),
          .body_error = body_error};
}

// Status and body keep their defaults, as the test doesn't look at them once a failure is
// expected.
AnswerCase failure(std::string name, std::string bytes, End end, std::string text) {
  return {
      .name = std::move(name), .bytes = std::move(bytes), .end = end, .failure = std::move(text)};
}

// Takes the case by value and hands back the changed copy, so it can wrap a call of answer()
// inside the table.
AnswerCase limited(AnswerCase c, std::uint64_t limit) {
  c.limit = limit;
  return c;
}

const std::string kOk = "HTTP/1.1 200 OK\r\n";

// Cuts bytes into pieces with the rest in the last one: "hello" by 2 gives "he", "ll", "o". Empty
// input gives no pieces, so the reader's take is then not called at all. A piece of 0 would never
// end the loop.
std::vector<std::string> split(const std::string& bytes, std::size_t piece) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    pieces.push_back(bytes.substr(at, piece));
  return pieces;
}

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, ReadTheSameHoweverTheBytesArrive) {
  const AnswerCase& c = GetParam();
  // The limit depends on the status, so it is a function the reader can ask once it knows the
  // status line.
  const BodyLimit limit = [&c](long status) -> std::uint64_t {
    return c.skip_errors && status >= 400 ? 0 : c.limit;
  };
  // One more than the size sends everything at once and stays above 0 for the case without bytes.
  // Single bytes split every line ending and number, and sevens put the cuts at uneven places.
  for (const std::size_t piece : {c.bytes.size() + 1, std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    ResponseReader reader(limit);
    // Pieces keep coming even if the reader has finished, as in "length_then_more_bytes", where
    // the bytes after "he" must be ignored.
    for (const std::string& bytes : split(c.bytes, piece)) reader.take(bytes);
    if (c.end == End::none) {
      ASSERT_TRUE(reader.finished()) << "waits for more after all the bytes";
    } else {
      // Here only the end of the stream can settle the answer. A reader that finished earlier
      // would have taken an unframed or incomplete body for a whole one.
      ASSERT_FALSE(reader.finished()) << "finished before the stream ended";
      reader.take_end_of_stream(c.end == End::clean);
    }
    ASSERT_TRUE(reader.finished());
    // outcome() is called on an rvalue, so it uses the reader up; that is why each piece size
    // starts with a new one.
    auto outcome = std::move(reader).outcome();
    if (c.failure) {
      ASSERT_FALSE(outcome.has_value()) << outcome->status;
      EXPECT_TRUE(outcome.error().text().starts_with(*c.failure)) << outcome.error().text();
      // There is no response to compare, so go on to the next piece size.
      continue;
    }
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    EXPECT_EQ(outcome->status, c.status);
    EXPECT_EQ(outcome->body, c.body);
    EXPECT_EQ(outcome->body_error,
              c.body_error ? std::optional<std::string>(*c.body_error) : std::nullopt);
  }
}

// Built from kOk, which must stay above it: strings at namespace scope in one file are initialised
// in the order they are defined.
const std::string kChunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";

// Where an answer breaks decides how it is reported. A bad status line or header is a failure,
// while a fault in the body keeps the status and the bytes read so far and sets body_error.
// Reaching the limit is no fault: "hello" under a limit of 3 ends as "hel" without an error, and
// chunks "abc" and "def" under 4 give "abcd". Chunk sizes are hexadecimal, so "A" announces ten
// bytes, and twenty F digits are too large for 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    ::testing::Values(
        answer("length", kOk + "Content-Length: 5\r\n\r\nhello", End::none, 200, "hello"),
        answer("length_then_more_bytes", kOk + "Content-Length: 2\r\n\r\nhello", End::none, 200,
               "he"),
        limited(answer("stops_at_the_limit", kOk + "Content-Length: 5\r\n\r\nhello", End::none, 200,
                       "hel"),
                3),
        limited(answer("limit_equal_to_length", kOk + "Content-Length: 5\r\n\r\nhello", End::none,
                       200, "hello"),
                5),
        limited(answer("limit_one_below_an_unframed_body", kOk + "\r\nhello", End::none, 200,
                       "hell"),
                4),
        limited(answer("limit_stops_chunks", kChunked + "3\r\nabc\r\n3\r\ndef\r\n", End::none, 200,
                       "abcd"),
                4),
        answer("length_cut_cleanly", kOk + "Content-Length: 9\r\n\r\nhello", End::clean, 200,
               "hello", kBodyCutShort),
        answer("length_cut", kOk + "Content-Length: 9\r\n\r\nhello", End::cut, 200, "hello",
               kBodyCutShort),
        answer("chunked_with_extension_and_trailer",
               kChunked + "3;note=x\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-Trailer: yes\r\n\r\n",
               End::none, 200, "abc0123456789"),
        answer("chunked_last_chunk_never_comes", kChunked + "3\r\nabc\r\n", End::clean, 200, "abc",
               kBodyCutShort),
        answer("chunk_size_too_long",
               kChunked + "3\r\nabc\r\nFFFFFFFFFFFFFFFFFFFF\r\nxyz\r\n0\r\n\r\n", End::none, 200,
               "abc", kBodyMalformed),
        answer("chunk_extension_that_never_ends",
               kChunked + "3\r\nabc\r\n5;" + std::string(kFramingLineLimitBytes + 1, 'x'),
               End::none, 200, "abc", kBodyMalformed),
        answer("trailer_that_never_ends",
               kChunked + "3\r\nabc\r\n0\r\nX: " + std::string(kFramingLineLimitBytes + 1, 'x'),
               End::none, 200, "abc", kBodyMalformed),
        answer("chunk_extension_of_many_kilobytes",
               kChunked + "3;" + std::string(kFramingLineLimitBytes - 16, 'x') +
                   "\r\nabc\r\n0\r\n\r\n",
               End::none, 200, "abc"),
        answer("chunk_size_not_hex", kChunked + "zz\r\nabc\r\n", End::none, 200, "",
               kBodyMalformed),
        answer("unframed_ends_at_close_notify", kOk + "\r\n{\"a\":1}", End::clean, 200,
               "{\"a\":1}"),
        answer("unframed_cut_without_close_notify", kOk + "\r\n{\"a\":1}", End::cut, 200,
               "{\"a\":1}", kBodyCutShort),
        answer("no_content", "HTTP/1.1 204 No Content\r\n\r\n", End::none, 204, ""),
        answer("interim_answers_skipped",
               "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + kOk +
                   "Content-Length: 2\r\n\r\nok",
               End::none, 200, "ok"),
        answer("redirect_handed_over",
               "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 2\r\n\r\n{}", End::none, 302,
               "{}"),
        AnswerCase{.name = "error_body_left_unread",
                   .bytes = "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n",
                   .status = 404,
                   .skip_errors = true},
        answer("http_1_0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", End::none, 200, "ok"),
        failure("not_http", "this is not HTTP at all\r\n\r\n{}", End::none,
                "Bad Status: malformed status line"),
        failure("http_2", "HTTP/2.0 200 OK\r\n\r\n", End::none, "Bad Status: "),
        failure("status_below_100", "HTTP/1.1 099 Odd\r\n\r\n", End::none, "Bad Status: "),
        failure("header_without_colon", kOk + "Content-Length: 2\r\nno colon here\r\n\r\n{}",
                End::none, "Bad Header: malformed header"),
        failure("two_lengths", kOk + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", End::none,
                "Bad Header: "),
        failure("header_beyond_the_limit",
                kOk + "X: " + std::string(kHeaderLimitBytes, 'x') + "\r\n\r\n", End::none,
                "Bad Header: "),
        failure("status_line_beyond_the_limit",
                "HTTP/1.1 200 " + std::string(kHeaderLimitBytes, 'x'), End::none, "Bad Status: "),
        failure("nothing", "", End::clean, "Network Error: connection closed without a response"),
        failure("half_a_header", kOk + "Content-Len", End::clean,
                "Network Error: connection closed before the end of the header"),
        failure("half_a_header_cut", kOk, End::cut,
                "Network Error: connection closed before the end")),
    [](const auto& info) { return info.param.name; });

// The same stream failure is reported in two ways, depending on whether the blank line that ends
// the header has come.
TEST(ResponseReader, AStreamFailureIsTheRequestsBeforeTheHeaderAndTheBodysAfter) {
  const BodyLimit limit = [](long) -> std::uint64_t { return 100; };
  const HttpFailure reset{HttpFailureKind::network_error, "receive failure", "reset"};

  ResponseReader before(limit);
  // Stops in the middle of a header line, so there is no response to attach the failure to; the
  // outcome is the HttpFailure itself and the "body error" text goes unused.
  before.take(kOk + "Content-");
  before.take_stream_failure(reset, "body error");
  ASSERT_TRUE(before.finished());
  const auto no_answer = std::move(before).outcome();
  ASSERT_FALSE(no_answer.has_value());
  EXPECT_EQ(no_answer.error().text(), "Network Error: receive failure: reset");

  ResponseReader after(limit);
  // The header is complete and 3 of the 10 promised bytes are in. The response is kept, with the
  // second argument as its body_error rather than the text of the failure.
  after.take(kOk + "Content-Length: 10\r\n\r\nabc");
  EXPECT_TRUE(after.header_complete());
  after.take_stream_failure(reset, "body error");
  const auto cut = std::move(after).outcome();
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->body, "abc");
  EXPECT_EQ(cut->body_error, "body error");
}

TEST(ResponseReader, TakesNothingOnceFinished) {
  ResponseReader reader([](long) -> std::uint64_t { return 2; });
  // The limit of 2 is reached before the announced length of 5, which finishes the reader.
  reader.take(kOk + "Content-Length: 5\r\n\r\nhe");
  ASSERT_TRUE(reader.finished());
  // These bytes would complete the announced length, and the unclean end after them would
  // otherwise mark the body as cut short. Neither may change an outcome that is already settled.
  reader.take("llo");
  reader.take_end_of_stream(false);
  const auto outcome = std::move(reader).outcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->body, "he");
  EXPECT_FALSE(outcome->body_error.has_value());
}

}  // namespace
}  // namespace orvan::os
