#pragma once
// Strict conversions between UTF-16 (as the Windows APIs speak it) and UTF-8.
// An unpaired surrogate or a malformed byte sequence is an error, never replaced.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvan {

std::optional<std::string> utf16_to_utf8(std::u16string_view text);
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
bool is_valid_utf8(std::string_view text);
std::optional<std::u32string> utf8_to_utf32(std::string_view text);

// Appends one Unicode scalar value as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// The text with each maximal ill-formed subsequence replaced by U+FFFD, for
// showing bytes of unknown encoding; valid text comes back unchanged.
std::string utf8_with_replacements(std::string_view text);

// The simple Unicode upper-case form of one UTF-16 unit, as the registry
// upper-cases names to compare them; units without one (surrogates included)
// come back unchanged.
char16_t upper_case_unit(char16_t unit);

// Trims Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// The White_Space property.
bool is_unicode_whitespace(char32_t cp);

// Decodes UTF-8 that arrives byte by byte, as strictly as utf8_to_utf32; after
// a malformed sequence it stays failed.
class Utf8Decoder {
 public:
  // The scalar value this byte completes, if it completes one.
  std::optional<char32_t> feed(std::uint8_t byte);
  // No sequence failed and none is left unfinished.
  bool complete() const { return !failed_ && pending_ == 0; }

 private:
  char32_t scalar_ = 0;
  char32_t least_ = 0;  // the smallest value the sequence's length may encode
  int pending_ = 0;     // continuation bytes still to come
  bool failed_ = false;
};

}  // namespace orvan
