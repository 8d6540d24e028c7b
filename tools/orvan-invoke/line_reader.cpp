#include "line_reader.hpp"

namespace orvan::invoke {

// Byte by byte: a read never waits for more input than the line it is in.
LineRead LineReader::next(std::string& line) {
  line.clear();
  bool any = false, too_long = false;
  for (int c = std::getc(input_); c != EOF; c = std::getc(input_)) {
    any = true;
    if (c == '\n') return too_long ? LineRead::too_long : LineRead::line;
    if (too_long) continue;
    if (line.size() < max_bytes_) line += static_cast<char>(c);
    else too_long = true;
  }
  if (std::ferror(input_) != 0) return LineRead::failed;
  if (!any) return LineRead::end;
  return too_long ? LineRead::too_long : LineRead::line;
}

}  // namespace orvan::invoke
