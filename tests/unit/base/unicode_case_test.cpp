#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/unicode_case.hpp"
#include "base/utf.hpp"

namespace orvan {
namespace {

struct LowerCase {
  const char* label;
  std::string text;
  std::string expected;
};
void PrintTo(const LowerCase& c, std::ostream* os) { *os << c.label; }

class ToLowerUnicode : public ::testing::TestWithParam<LowerCase> {};

TEST_P(ToLowerUnicode, MapsEveryLetter) { EXPECT_EQ(to_lower_unicode(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ToLowerUnicode,
    ::testing::Values(
        LowerCase{"ascii", "C:\\Users\\ANN\\AppData", "c:\\users\\ann\\appdata"},
        LowerCase{"latin", "ÄÖÜ ÉÈ Ø Þ", "äöü éè ø þ"},
        LowerCase{"dotted_capital_i_becomes_two_characters", "İSTANBUL", "i̇stanbul"},
        LowerCase{"sharp_s_capital", "STRAẞE", "straße"},
        LowerCase{"cyrillic_and_greek", "МОСКВА ΑΘΗΝΑ", "москва αθηνα"},
        LowerCase{"final_sigma_at_word_end", "ΟΔΟΣ ΟΔΟΣ.", "οδος οδος."},
        LowerCase{"sigma_inside_a_word", "ΑΣΑ", "ασα"},
        LowerCase{"sigma_alone", "Σ", "σ"},
        LowerCase{"outside_the_bmp", "𐐀𐐁", "𐐨𐐩"},
        LowerCase{"already_lower_and_signs", "a-b_c 1/2 ✦", "a-b_c 1/2 ✦"},
        LowerCase{"empty", "", ""},
        LowerCase{"invalid_bytes_become_replacement", "A\xff" "B", "a\xEF\xBF\xBD" "b"}),
    [](const auto& info) { return std::string(info.param.label); });

struct RepairCase {
  const char* label;
  std::string text;
  std::string expected;
};
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.label; }

class ReplaceInvalidUtf8 : public ::testing::TestWithParam<RepairCase> {};

TEST_P(ReplaceInvalidUtf8, ReplacesEachMalformedSequenceOnce) {
  const std::string repaired = replace_invalid_utf8(GetParam().text);
  EXPECT_EQ(repaired, GetParam().expected);
  EXPECT_TRUE(is_valid_utf8(repaired));
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceInvalidUtf8,
    ::testing::Values(
        RepairCase{"valid_text_is_kept", "ok é ✦ 𐐀", "ok é ✦ 𐐀"},
        RepairCase{"lone_continuation", "a\x80z", "a" + kFffd + "z"},
        RepairCase{"truncated_four_byte", "a\xF0\x9F\x98z", "a" + kFffd + "z"},
        RepairCase{"truncated_at_end", "a\xE2\x82", "a" + kFffd},
        RepairCase{"overlong_two_byte", "\xC0\xAF", kFffd + kFffd},
        RepairCase{"surrogate_half", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        RepairCase{"above_unicode", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        RepairCase{"two_bad_leads", "\xFE\xFF", kFffd + kFffd}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace orvan
