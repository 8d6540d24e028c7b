#include "base/bidi_text.hpp"

#include <algorithm>
#include <iterator>
#include <ranges>
#include <vector>

namespace orvan {
namespace {

// The bidi controls are all three bytes in UTF-8, E2 80 xx or E2 81 xx; a
// lead byte E2 never occurs inside another character, so matching the three
// bytes anywhere is safe.
enum class Control { kNone, kEmbedding, kIsolate, kPopEmbedding, kPopIsolate, kParagraph };

Control control_at(std::string_view text, std::size_t at) {
  if (text.size() - at < 3 || text[at] != '\xE2') return Control::kNone;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  if (second == 0x80 && third >= 0xAA && third <= 0xAE)  // U+202A..U+202E
    return third == 0xAC ? Control::kPopEmbedding : Control::kEmbedding;
  if (second == 0x80 && third == 0xA9) return Control::kParagraph;  // U+2029
  if (second == 0x81 && third >= 0xA6 && third <= 0xA8) return Control::kIsolate;  // U+2066..8
  if (second == 0x81 && third == 0xA9) return Control::kPopIsolate;                // U+2069
  return Control::kNone;
}

// Line feed, carriage return, U+001C..U+001E and U+0085 (C2 85) end a paragraph too.
bool ends_paragraph(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == '\n' || c == '\r' || (c >= '\x1C' && c <= '\x1E')) return true;
  return c == '\xC2' && at + 1 < text.size() && text[at + 1] == '\x85';
}

}  // namespace

std::string with_bidi_closed(std::string_view text) {
  std::vector<Control> open;  // kEmbedding or kIsolate, outermost first
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (ends_paragraph(text, at)) {
      open.clear();
      continue;
    }
    switch (control_at(text, at)) {
      case Control::kEmbedding:
      case Control::kIsolate: open.push_back(control_at(text, at)); break;
      case Control::kPopEmbedding:  // only an embedding opened inside the latest isolate
        if (!open.empty() && open.back() == Control::kEmbedding) open.pop_back();
        break;
      case Control::kPopIsolate: {  // the latest isolate, with whatever it holds
        const auto isolate = std::find(open.rbegin(), open.rend(), Control::kIsolate);
        if (isolate != open.rend()) open.erase(std::prev(isolate.base()), open.end());
        break;
      }
      case Control::kParagraph: open.clear(); break;
      case Control::kNone: break;
    }
  }
  std::string closed(text);
  for (Control kind : std::ranges::reverse_view(open))
    closed += kind == Control::kIsolate ? "\xE2\x81\xA9" : "\xE2\x80\xAC";
  return closed;
}

}  // namespace orvan
