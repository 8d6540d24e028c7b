/*
 * Runs whole UTF-8 strings through the lower-casing function and compares the complete result. The
 * table covers mappings that depend on neighbouring letters, one that makes the text longer,
 * characters beyond 16 bits, and bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/unicode_case.hpp"

namespace orvan {
namespace {

struct LowerCase {
  const char* label;
  std::string text;
  std::string expected;
};
void PrintTo(const LowerCase& c, std::ostream* os) { *os << c.label; }

class ToLowerUnicode : public ::testing::TestWithParam<LowerCase> {};

TEST_P(ToLowerUnicode, MapsEveryLetter) {
  EXPECT_EQ(to_lower_unicode(GetParam().text), GetParam().expected);
}

// A capital sigma becomes "ς" at the end of a word but "σ" inside one or standing alone. The
// literals around \xff and \xBD are split because a hex escape would otherwise swallow the
// following "B" or "b" as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToLowerUnicode,
    ::testing::Values(LowerCase{"ascii", "C:\\Users\\ANN\\AppData", "c:\\users\\ann\\appdata"},
                      LowerCase{"latin", "ÄÖÜ ÉÈ Ø Þ", "äöü éè ø þ"},
                      LowerCase{"dotted_capital_i_becomes_two_characters", "İSTANBUL", "i̇stanbul"},
                      LowerCase{"sharp_s_capital", "STRAẞE", "straße"},
                      LowerCase{"cyrillic_and_greek", "МОСКВА ΑΘΗΝΑ", "москва αθηνα"},
                      LowerCase{"final_sigma_at_word_end", "ΟΔΟΣ ΟΔΟΣ.", "οδος οδος."},
                      LowerCase{"sigma_inside_a_word", "ΑΣΑ", "ασα"},
                      LowerCase{"sigma_alone", "Σ", "σ"}, LowerCase{"outside_the_bmp", "𐐀𐐁", "𐐨𐐩"},
                      LowerCase{"already_lower_and_signs", "a-b_c 1/2 ✦", "a-b_c 1/2 ✦"},
                      LowerCase{"empty", "", ""},
                      LowerCase{"invalid_bytes_become_replacement",
                                "A\xff"
                                "B",
                                "a\xEF\xBF\xBD"
                                "b"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace orvan
