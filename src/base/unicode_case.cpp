/*
 * Lower-cases UTF-8 text by repairing it, decoding it to scalars and mapping them one at a time;
 * neighbours matter only for capital sigma. Sigma is tried first, then the two-character table,
 * then the simple table, and a code point found in none of them is copied. The range tables and
 * the simple table are searched by halving, so they must stay sorted.
 */
#include "base/unicode_case.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/utf.hpp"

namespace orvan {
namespace {

struct LowerMapping {
  char32_t from;
  char32_t to;
};
struct SpecialLower {
  char32_t from;
  // Both elements are written out, so a zero filler would put a NUL byte in the result.
  std::array<char32_t, 2> to;
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "base/unicode_lowercase_table.inc"

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

bool in_ranges(std::span<const CodeRange> ranges, char32_t cp) {
  const auto it =
      std::upper_bound(ranges.begin(), ranges.end(), cp,
                       [](char32_t value, const CodeRange& r) { return value < r.first; });
  // Only the range before the found one can hold cp. With ranges 10-20 and 30-40, 25 finds the
  // second, and the first ends at 20, so the answer is false.
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

bool is_cased(char32_t cp) { return in_ranges(kCased, cp); }
bool is_case_ignorable(char32_t cp) { return in_ranges(kCaseIgnorable, cp); }

// Skipping case-ignorable characters, the next one is cased.
template <class It>
bool cased_after_ignorables(It first, It last) {
  const auto found = std::find_if_not(first, last, is_case_ignorable);
  return found != last && is_cased(*found);
}

// Capital sigma at the end of a word becomes the final form.
bool is_word_final(const std::u32string& text, std::size_t i) {
  const auto at = text.begin() + static_cast<std::ptrdiff_t>(i);
  // The reverse iterator starts at the character before i. In "ΑΣ" the sigma becomes "ς", while a
  // lone "Σ" has no cased letter before it and becomes "σ".
  return cased_after_ignorables(std::make_reverse_iterator(at), text.rend()) &&
         !cased_after_ignorables(at + 1, text.end());
}

void append_lower(std::string& out, const std::u32string& text, std::size_t i) {
  const char32_t cp = text[i];
  if (cp == kCapitalSigma)
    return append_utf8(out, is_word_final(text, i) ? kFinalSigma : kSmallSigma);
  const auto special = std::ranges::find(kSpecialLower, cp, &SpecialLower::from);
  if (special != std::end(kSpecialLower)) {
    for (char32_t target : special->to) append_utf8(out, target);
    return;
  }
  const auto simple = std::ranges::lower_bound(kSimpleLower, cp, {}, &LowerMapping::from);
  append_utf8(out, simple != std::end(kSimpleLower) && simple->from == cp ? simple->to : cp);
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
  // The decoder refuses malformed text as a whole, so without the replacement step one bad byte
  // would empty the result.
  const std::u32string scalars = utf8_to_utf32(utf8_with_replacements(text)).value_or(U"");
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < scalars.size(); ++i) append_lower(out, scalars, i);
  return out;
}

}  // namespace orvan
