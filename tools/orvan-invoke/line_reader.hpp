#pragma once
// Input lines of any length read in bounded memory: a line longer than the
// reader keeps is read past and reported, never held whole.
#include <cstddef>
#include <cstdio>
#include <string>

namespace orvan::invoke {

// The longest line kept: far above any command and its arguments.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} * 1024 * 1024;

enum class LineRead {
  line,      // a whole line, without its line feed
  too_long,  // a line longer than the limit; the whole of it has been read past
  end,       // no more input: nothing was read
  failed,    // the input could not be read
};

class LineReader {
 public:
  explicit LineReader(std::FILE* input, std::size_t max_bytes = kMaxLineBytes)
      : input_(input), max_bytes_(max_bytes) {}

  // The next line into `line`. A last line without a line feed is a line.
  LineRead next(std::string& line);

 private:
  std::FILE* input_;
  std::size_t max_bytes_;
};

}  // namespace orvan::invoke
