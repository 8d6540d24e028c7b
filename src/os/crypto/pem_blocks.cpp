/*
 * Cuts PEM text into blocks by pairing an END line with the nearest BEGIN line before it. The
 * blocks are views into the caller's text, which must outlive them.
 */
#include "os/crypto/pem_blocks.hpp"

namespace orvan::os {
namespace {

constexpr std::string_view kBeginLine = "-----BEGIN ";
constexpr std::string_view kEndLine = "-----END ";

// Where the next line that starts with `prefix` begins, at or after `from`.
std::size_t find_line(std::string_view text, std::string_view prefix, std::size_t from) {
  for (auto at = text.find(prefix, from); at != std::string_view::npos;
       at = text.find(prefix, at + 1))
    if (at == 0 || text[at - 1] == '\n') return at;
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> pem_blocks(std::string_view pem) {
  std::vector<std::string_view> blocks;
  for (auto begin = find_line(pem, kBeginLine, 0); begin != std::string_view::npos;) {
    const auto end = find_line(pem, kEndLine, begin);
    if (end == std::string_view::npos) break;
    // Moves on to the last BEGIN before this END: with BEGIN, BEGIN, END the first is dropped.
    for (auto later = find_line(pem, kBeginLine, begin + 1);
         later != std::string_view::npos && later < end;
         later = find_line(pem, kBeginLine, later + 1))
      begin = later;
    const auto line_end = pem.find('\n', end);
    // The block keeps its END line's newline; without one it runs to the end of the text.
    const auto after = line_end == std::string_view::npos ? pem.size() : line_end + 1;
    blocks.push_back(pem.substr(begin, after - begin));
    begin = find_line(pem, kBeginLine, after);
  }
  return blocks;
}

}  // namespace orvan::os
