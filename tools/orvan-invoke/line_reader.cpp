#include "line_reader.hpp"

#include <algorithm>
#include <string_view>

namespace orvan::invoke {

bool LineReader::fill() {
  begin_ = 0;
  end_ = std::fread(buffer_.data(), 1, buffer_.size(), input_);
  return end_ > 0;
}

LineRead LineReader::next(std::string& line) {
  line.clear();
  bool any = false, too_long = false;
  while (begin_ < end_ || fill()) {
    any = true;
    const std::string_view piece(buffer_.data() + begin_, end_ - begin_);
    const auto feed = piece.find('\n');
    const std::string_view part = piece.substr(0, feed);
    if (!too_long && part.size() <= max_bytes_ - line.size()) line.append(part);
    else too_long = true;
    begin_ += feed == std::string_view::npos ? piece.size() : feed + 1;
    if (feed != std::string_view::npos) return too_long ? LineRead::too_long : LineRead::line;
  }
  if (std::ferror(input_) != 0) return LineRead::failed;
  if (!any) return LineRead::end;
  return too_long ? LineRead::too_long : LineRead::line;
}

}  // namespace orvan::invoke
