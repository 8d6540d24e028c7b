// The Windows command-line builder: every line it builds must read back, by
// the rules Windows programs split their command line with, as exactly the
// program and arguments it was given. Input: the program's path, then each
// argument as a flags byte (low bit: always quoted) and its text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/process/process.hpp"
#include "support/windows_argv.hpp"

namespace {

// A Windows path holds no double quote, and no text handed to the system holds NUL.
std::string without(std::string text, std::string_view characters) {
  std::erase_if(text, [&](char c) { return characters.find(c) != std::string_view::npos; });
  return text;
}

void expect_read_back(const std::string& line, const std::vector<std::string>& expected,
                      orvan::test::DoubledQuote reading) {
  if (orvan::test::split_windows_command_line(line, reading) == expected) return;
  std::fprintf(stderr, "the command line [%s] does not read back as its %zu words\n", line.c_str(),
               expected.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string program =
      without(input.ConsumeRandomLengthString(260), std::string_view("\"\0", 2));
  std::vector<orvan::os::Argument> arguments;
  std::vector<std::string> expected{program};
  while (input.remaining_bytes() > 0) {
    const bool always_quoted = (input.ConsumeIntegral<std::uint8_t>() & 1) != 0;
    std::string text = without(input.ConsumeRandomLengthString(), std::string_view("\0", 1));
    expected.push_back(text);
    arguments.emplace_back(std::move(text), always_quoted);
  }
  const std::string line = orvan::os::windows_command_line(program, arguments);
  expect_read_back(line, expected, orvan::test::DoubledQuote::stays_quoted);
  expect_read_back(line, expected, orvan::test::DoubledQuote::ends_quoting);
  return 0;
}
