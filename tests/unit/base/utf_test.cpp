/*
 * Checks conversion between UTF-16 and UTF-8, which refuses malformed input in both directions,
 * and the lenient variant that puts U+FFFD in place of bad bytes. Trimming of Unicode white space
 * and upper-casing of single UTF-16 units are covered too. The tests share no state, and each
 * walks through its own inputs with the expected results beside them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf.hpp"

namespace orvan {
namespace {

struct Utf16Case {
  const char* label;
  std::u16string utf16;
  std::optional<std::string> utf8;
};

class Utf16ToUtf8 : public ::testing::TestWithParam<Utf16Case> {};

// Text that converts must also come back unchanged, so each good row tests both directions. Rows
// without a UTF-8 side must be refused as a whole, not converted in part.
TEST_P(Utf16ToUtf8, DecodesStrictly) {
  EXPECT_EQ(utf16_to_utf8(GetParam().utf16), GetParam().utf8);
  if (GetParam().utf8) {
    EXPECT_EQ(utf8_to_utf16(*GetParam().utf8), GetParam().utf16);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16ToUtf8,
    ::testing::Values(
        Utf16Case{"empty", u"", ""}, Utf16Case{"ascii", u"Orvan Browser", "Orvan Browser"},
        Utf16Case{"two_byte", u"\u00e9", "\xC3\xA9"},
        Utf16Case{"three_byte", u"\u2728", "\xE2\x9C\xA8"},
        Utf16Case{"surrogate_pair", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        Utf16Case{"embedded_nul", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        Utf16Case{"lone_high", std::u16string{u'a', 0xD800}, std::nullopt},
        Utf16Case{"lone_low", std::u16string{0xDC00, u'a'}, std::nullopt},
        Utf16Case{"high_then_high", std::u16string{0xD800, 0xD800, 0xDC00}, std::nullopt},
        Utf16Case{"reversed_pair", std::u16string{0xDE00, 0xD83D}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Utf8, RejectsMalformedSequences) {
  // In order: a lead byte with nothing after it, a wrong second byte, overlong forms of "/" in two
  // and three bytes, the surrogate U+D800, U+110000 just past the last code point, a byte UTF-8
  // never uses, and a continuation byte without a lead.
  for (const char* bad : {"\xC3", "\xC3\x28", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xFF", "\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(bad);
    EXPECT_FALSE(utf8_to_utf16(bad).has_value());
  }
  EXPECT_TRUE(is_valid_utf8("plain \xE2\x9C\xA8 \xF0\x9F\x98\x80"));
}

TEST(TrimUnicodeWhitespace, TrimsEveryWhiteSpaceCharacterAtBothEnds) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\n\v\f x y \t"), "x y");
  // U+00A0, U+2003, U+3000, U+0085, U+2028 are white space; U+200B (zero width) is not.
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0\xE2\x80\x83x\xE3\x80\x80\xC2\x85\xE2\x80\xA8"), "x");
  // The zero width character stays, because Unicode does not class it as white space.
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  EXPECT_EQ(trim_unicode_whitespace(""), "");
  // A letter of two bytes at the end must stay whole, so trimming has to judge characters and not
  // single bytes.
  EXPECT_EQ(trim_unicode_whitespace("x\xC3\xA9"), "x\xC3\xA9");
}

// U+FFFD, the replacement character, in UTF-8 and `count` times over.
std::string replacement_characters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\xEF\xBF\xBD";
  return text;
}

// Each maximal ill-formed subsequence becomes one U+FFFD, as Unicode recommends.
TEST(Utf8WithReplacements, ReplacesEachIllFormedPieceOnce) {
  const std::string fffd = replacement_characters(1);
  struct Case {
    std::string in;
    std::string out;
  };
  // The count depends on how far a sequence could still have become valid. E2 9C is a proper start
  // of a three-byte character, so it is one piece. ED allows only 80 to 9F as its second byte, so
  // ED A0 80 breaks at once and each of its three bytes is replaced separately.
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {"apps_status", "apps_status"},
           {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
           {"apps\xFF", "apps" + fffd},
           {"\x80\x80", replacement_characters(2)},       // two stray continuations
           {"\xC3(", fffd + "("},                         // truncated, then ASCII
           {"\xE2\x9C", fffd},                            // truncated at the end: one piece
           {"\xE2\x9Cx", fffd + "x"},
           {"\xF0\x9F\x98", fffd},
           {"\xC0\xAF", replacement_characters(2)},       // overlong lead is never valid
           {"\xE0\x80\xAF", replacement_characters(3)},   // overlong: second byte out of range
           {"\xED\xA0\x80", replacement_characters(3)},   // a surrogate
           {"\xF4\x90\x80\x80", replacement_characters(4)},  // above U+10FFFF
           {"a\xF5z", "a" + fffd + "z"}}) {
    EXPECT_EQ(utf8_with_replacements(c.in), c.out) << ::testing::PrintToString(c.in);
    // Whatever came in, the result has to pass the strict check.
    EXPECT_TRUE(is_valid_utf8(utf8_with_replacements(c.in)));
  }
}

// The registry compares names upper-cased unit by unit with Unicode's simple mapping.
TEST(UpperCaseUnit, MapsLettersOfEveryScriptAndLeavesTheRest) {
  struct Case {
    char16_t in;
    char16_t out;
  };
  // "ß" stays because its full upper case, "SS", needs two units. A surrogate stays because half a
  // pair names no letter when units are mapped one at a time.
  for (const Case& c : std::vector<Case>{{u'a', u'A'},
                                         {u'Z', u'Z'},
                                         {u'_', u'_'},
                                         {u'é', u'É'},
                                         {u'É', u'É'},
                                         {u'ÿ', u'Ÿ'},
                                         {u'ı', u'I'},    // dotless i
                                         {u'µ', u'Μ'},    // micro sign to Greek capital mu
                                         {u'ß', u'ß'},    // no single-unit upper case
                                         {u'ω', u'Ω'},
                                         {u'ς', u'Σ'},
                                         {u'б', u'Б'},
                                         {u'ա', u'Ա'},    // Armenian
                                         {u'ⓐ', u'Ⓐ'},    // circled letters
                                         {u'ａ', u'Ａ'},  // full width
                                         {u'中', u'中'},
                                         {char16_t(0xD801), char16_t(0xD801)},  // a surrogate
                                         {char16_t(0xFFFF), char16_t(0xFFFF)}}) {
    // The unit is printed as a hexadecimal number, since an ordinary output stream does not accept
    // char16_t in C++20.
    EXPECT_EQ(upper_case_unit(c.in), c.out) << std::hex << int(c.in);
  }
}

}  // namespace
}  // namespace orvan
