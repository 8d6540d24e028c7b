#include "os/files/path_join.hpp"

#include "base/utf.hpp"

namespace orvan::os {

const char kPathSeparator = '\\';

// Windows takes either slash between components.
bool is_path_separator(char c) { return c == '\\' || c == '/'; }

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
  const std::wstring& units = path.native();
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low_follows =
        i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    if (high && low_follows) {
      // For example, 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i consumes the
      // low half, so the loop doesn't meet it again as an unpaired one.
      append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      append_utf8(text, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);  // an unpaired half
    }
  }
  return text;
}

std::optional<std::string> path_to_argument(const std::filesystem::path& path) {
  const std::wstring& units = path.native();
  return utf16_to_utf8(std::u16string(units.begin(), units.end()));
}

}  // namespace orvan::os
