/*
 * Converts text between UTF-8, UTF-16 and UTF-32, and tests, repairs, upper-cases and trims it.
 * The functions that read a whole UTF-8 view walk it through next_scalar, which moves the index
 * past one well-formed sequence or leaves it alone and reports failure; each caller then decides
 * whether that means refusing the text, replacing bytes or stopping. Utf8Decoder applies the same
 * rules to bytes arriving singly, so a change to what counts as malformed must be made in both
 * places.
 */
#include "base/utf.hpp"

#include <algorithm>
#include <cstdint>

#include "base/upper_case_table.hpp"

namespace orvan {
namespace {

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one scalar value at text[i]; advances i. Nothing for malformed input
// (overlong forms, surrogates, values above U+10FFFF, truncated sequences).
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra;
  // min is the smallest value that needs this length; it exposes overlong forms such as C0 AF,
  // which decodes to 0x2F, below 0x80.
  char32_t cp, min;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
    min = 0x10000;
  } else return std::nullopt;
  // The last byte needed is at i + extra, so E2 82 at the end of the text (0 + 2 >= 2) is refused
  // before any read past it.
  if (i + extra >= text.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return cp;
}

// How many bytes from text[i] form the longest start of a well-formed
// sequence (at least one): what one replacement character stands for.
std::size_t ill_formed_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t extra;
  std::uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) extra = 1;
  else if (lead >= 0xE0 && lead <= 0xEF) extra = 2;
  else if (lead >= 0xF0 && lead <= 0xF4) extra = 3;
  else return 1;
  // These four leads narrow the second byte, ruling out overlong forms, surrogates and values
  // above U+10FFFF at once. ED A0 80 therefore counts as three separate one-byte errors, while E2
  // 82 before "A" is one error of two bytes.
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  std::size_t length = 1;
  for (; length <= extra && i + length < text.size(); ++length) {
    const std::uint8_t b = byte(i + length);
    const bool fits = length == 1 ? (b >= low && b <= high) : (b & 0xC0) == 0x80;
    if (!fits) break;
  }
  return length;
}

}  // namespace

// Expects a scalar value and checks no range itself. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    // High surrogates consume their partner below, so a low one met here has none.
    if (is_low_surrogate(unit)) return std::nullopt;
    if (is_high_surrogate(unit)) {
      if (i + 1 >= text.size() || !is_low_surrogate(text[i + 1])) return std::nullopt;
      // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // U+1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, unit);
  }
  return out;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, as no sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto cp = next_scalar(text, i);
    if (!cp) return std::nullopt;
    if (*cp < 0x10000) {
      out += static_cast<char16_t>(*cp);
    } else {
      const char32_t v = *cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

std::optional<std::u32string> utf8_to_utf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto scalar = next_scalar(text, i);
    if (!scalar) return std::nullopt;
    out += *scalar;
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!next_scalar(text, i)) return false;
  return true;
}

char16_t upper_case_unit(char16_t unit) {
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? char16_t(unit - u'a' + u'A') : unit;
  const auto pairs = upper_case_pairs();
  // The binary search depends on the table being sorted by from; a unit that isn't listed maps to
  // itself.
  const auto at = std::ranges::lower_bound(pairs, unit, {}, &UpperCasePair::from);
  return (at != pairs.end() && at->from == unit) ? at->to : unit;
}

std::string utf8_with_replacements(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (next_scalar(text, i)) {
      out.append(text.substr(start, i - start));
    } else {
      out += "\xEF\xBF\xBD";
      // The length is at least one, so the loop always advances, and decoding resumes at the first
      // byte that didn't fit.
      i = start + ill_formed_length(text, start);
    }
  }
  return out;
}

bool is_unicode_whitespace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// An empty result means either an unfinished sequence or a failure; complete() tells whether the
// input ended well.
std::optional<char32_t> Utf8Decoder::feed(std::uint8_t byte) {
  if (failed_) return std::nullopt;
  if (pending_ == 0) {
    if (byte < 0x80) return byte;
    if ((byte & 0xE0) == 0xC0) {
      pending_ = 1, scalar_ = byte & 0x1F, least_ = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      pending_ = 2, scalar_ = byte & 0x0F, least_ = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      pending_ = 3, scalar_ = byte & 0x07, least_ = 0x10000;
    } else {
      failed_ = true;
    }
    return std::nullopt;
  }
  if ((byte & 0xC0) != 0x80) {
    failed_ = true;
    return std::nullopt;
  }
  scalar_ = (scalar_ << 6) | (byte & 0x3F);
  if (--pending_ > 0) return std::nullopt;
  // Range checks wait for the last byte, when the value is whole.
  if (scalar_ < least_ || scalar_ > 0x10FFFF || (scalar_ >= 0xD800 && scalar_ <= 0xDFFF)) {
    failed_ = true;
    return std::nullopt;
  }
  return scalar_;
}

// The result is a view into the caller's text, so it is valid only as long as that text is.
// Malformed bytes at either end stop the trimming and are kept.
std::string_view trim_unicode_whitespace(std::string_view text) {
  // Leading: decode forward. Trailing: step back over continuation bytes.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    auto cp = next_scalar(text, next);
    if (!cp || !is_unicode_whitespace(*cp)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    auto cp = next_scalar(text, probe);
    // The decoded character must end exactly at end: for a blank followed by a stray 80, the step
    // back lands on the blank, but probe stops one byte short, so nothing is cut.
    if (!cp || probe != end || !is_unicode_whitespace(*cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace orvan
