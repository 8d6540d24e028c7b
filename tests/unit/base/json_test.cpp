/*
 * Fixes what the JSON helpers accept, how they keep numbers and what they write. Texts go through
 * parse_json, which returns a value or an error, and the results are then read with the accessor
 * functions or written back with write_json. The limits are tested from both sides: nesting depth,
 * the range of 64-bit integers and the memory cost of a parsed text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace orvan {
namespace {

// Depth 3 gives "[[[]]]", so the depth is the number of arrays open at the innermost point.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct ParseCase {
  const char* label;
  std::string text;
  bool accepted;
};

class ParseJson : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseJson, AcceptsExactlyOneValue) {
  EXPECT_EQ(parse_json(GetParam().text).has_value(), GetParam().accepted) << GetParam().text;
}

// The last accepted depth is 127 and the first refused one is 128. Brackets inside a string don't
// add depth, even after an escaped quote, so 200 of them pass. The NUL case gives its length of 3,
// since the string would otherwise end at the NUL and read as a valid "{}".
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseJson,
    ::testing::Values(
        ParseCase{"object", R"({"a":1})", true}, ParseCase{"bare_string", R"("x")", true},
        ParseCase{"bare_number", "42", true}, ParseCase{"literal", "null", true},
        ParseCase{"surrounding_white_space", " \t\r\n{\"a\":1} \t\r\n", true},
        ParseCase{"trailing_garbage", R"({"a":1}x)", false},
        ParseCase{"two_values", R"({} {})", false}, ParseCase{"trailing_comma", R"([1,])", false},
        ParseCase{"empty", "", false}, ParseCase{"only_white_space", "  \n", false},
        ParseCase{"html", "<html></html>", false},
        ParseCase{"byte_order_mark", "\xEF\xBB\xBF{}", false},
        ParseCase{"comment", "{} // note", false},
        ParseCase{"non_breaking_space_after", "{}\xC2\xA0", false},
        ParseCase{"nul_after", std::string("{}\0", 3), false},
        ParseCase{"single_quotes", "{'a':1}", false},
        ParseCase{"lone_surrogate_escape", R"("\ud800")", false},
        ParseCase{"paired_surrogate_escape", R"("\ud83d\ude00")", true},
        ParseCase{"invalid_utf8_in_string", "\"\xC3\x28\"", false},
        ParseCase{"depth_127", nested_arrays(127), true},
        ParseCase{"depth_128", nested_arrays(128), false},
        ParseCase{"brackets_inside_strings_do_not_count", "[\"" + std::string(200, '[') + "\"]",
                  true},
        ParseCase{"escaped_quote_then_brackets", "[\"\\\"" + std::string(200, '{') + "\"]", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ParseJson, NestedObjectsAndArraysShareTheDepthLimit) {
  std::string mixed;
  // Each round opens an object and an array, so 64 rounds reach 2 * 64 = 128 levels.
  for (int i = 0; i < 64; ++i) mixed += "{\"k\":[";
  std::string closing;
  for (int i = 0; i < 64; ++i) closing += "]}";
  EXPECT_FALSE(parse_json(mixed + "1" + closing).has_value());  // 128 levels

  std::string ok;
  for (int i = 0; i < 63; ++i) ok += "{\"k\":[";
  // 63 rounds open 126 levels and this empty object is the 127th, the deepest that is accepted.
  ok += "{}";
  std::string ok_closing;
  for (int i = 0; i < 63; ++i) ok_closing += "]}";
  EXPECT_TRUE(parse_json(ok + ok_closing).has_value());  // 127 levels
}

TEST(ParseJson, RepeatedKeyKeepsItsLastValue) {
  auto value = parse_json(R"({"a":1,"b":2,"a":"last"})");
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["a"], "last");
  // Two members are left, "a" and "b": the second "a" replaced the first and was not added beside
  // it.
  EXPECT_EQ(value->size(), 2u);
}

struct NumberCase {
  const char* text;
  bool integer;                        // written without fraction or exponent
  // Empty when the value is no unsigned 64-bit integer, whether it is negative, too large or
  // written with a fraction or exponent.
  std::optional<std::uint64_t> as_u64;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.text; }

class JsonNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumbers, IntegersAreToldApartFromOtherNumbers) {
  auto value = parse_json(GetParam().text);
  ASSERT_TRUE(value) << GetParam().text;
  EXPECT_EQ(value->is_number_integer(), GetParam().integer) << GetParam().text;
  EXPECT_EQ(json_as_u64(*value), GetParam().as_u64) << GetParam().text;
}

// 18446744073709551615 is the largest unsigned 64-bit value. One more is still accepted by the
// parser but is no longer a number_integer, so it expects false here; the WideIntegers cases show
// how it is kept. "-0" counts as an integer and reads as 0.
INSTANTIATE_TEST_SUITE_P(Numbers, JsonNumbers,
                         ::testing::Values(NumberCase{"0", true, 0}, NumberCase{"1234", true, 1234},
                                           NumberCase{"18446744073709551615", true, UINT64_MAX},
                                           NumberCase{"18446744073709551616", false, std::nullopt},
                                           NumberCase{"-1", true, std::nullopt},
                                           NumberCase{"-9223372036854775808", true, std::nullopt},
                                           NumberCase{"1.0", false, std::nullopt},
                                           NumberCase{"1e3", false, std::nullopt},
                                           NumberCase{"1E3", false, std::nullopt},
                                           NumberCase{"0.5", false, std::nullopt},
                                           NumberCase{"-0", true, 0}));

struct WideIntegerCase {
  const char* text;
  std::optional<std::string_view> digits;  // kept as written when no 64-bit integer holds it
};

void PrintTo(const WideIntegerCase& c, std::ostream* out) { *out << c.text; }

class WideIntegers : public ::testing::TestWithParam<WideIntegerCase> {};

TEST_P(WideIntegers, KeepTheirDigitsAndAreNeitherNumberNorString) {
  const auto value = parse_json(GetParam().text);
  ASSERT_TRUE(value) << GetParam().text;
  EXPECT_EQ(json_integer_text(*value), GetParam().digits);
  // Without expected digits the value is an ordinary number or a string, and the checks for the
  // special form below don't apply to it.
  if (!GetParam().digits) return;
  EXPECT_FALSE(value->is_number());
  EXPECT_FALSE(value->is_string());
  EXPECT_EQ(json_as_u64(*value), std::nullopt);
  // The type name still says "number", although is_number() is false for this form; code that
  // tells types apart must not rely on one of them alone.
  EXPECT_EQ(json_type_name(*value), "number");
  EXPECT_EQ(write_json(*value).value(), GetParam().text);  // written back as read
}

// The form starts just past the 64-bit range: 18446744073709551615 and -9223372036854775808 still
// fit and give no digits, while their next neighbours outward do. A fraction, an exponent or
// quotes rule it out however long the digits are.
INSTANTIATE_TEST_SUITE_P(
    Numbers, WideIntegers,
    ::testing::Values(WideIntegerCase{"43200000000000000000000", "43200000000000000000000"},
                      WideIntegerCase{"18446744073709551616", "18446744073709551616"},
                      WideIntegerCase{"-9223372036854775809", "-9223372036854775809"},
                      WideIntegerCase{"18446744073709551615", std::nullopt},
                      WideIntegerCase{"-9223372036854775808", std::nullopt},
                      WideIntegerCase{"4.32e22", std::nullopt},
                      WideIntegerCase{"43200000000000000000000.0", std::nullopt},
                      WideIntegerCase{"\"43200000000000000000000\"", std::nullopt}));

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A text of tiny values costs many times its size once read: past the budget
// the read stops with "too large", whatever the shape.
TEST(ParseJson, WhatAValueWouldCostIsBounded) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // The bound is on cost, not on length. 350,000 times the three bytes of "{}," is about 1 MiB and
  // passes, 1,400,000 times is about 4 MiB and fails, yet one string of 8 MiB passes because it is
  // a single value.
  const std::vector<Case> cases = {
      {"a mebibyte of empty objects", "[" + repeated("{},", 350'000) + "{}]", true},
      {"four mebibytes of empty objects", "[" + repeated("{},", 1'400'000) + "{}]", false},
      {"four mebibytes of empty arrays", "[" + repeated("[],", 1'400'000) + "[]]", false},
      {"members of one object",
       "{" +
           [] {
             // Every key is a different number, so no member replaces an earlier one and all
             // 800,000 count towards the cost.
             std::string members;
             for (int i = 0; i < 800'000; ++i) members += "\"" + std::to_string(i) + "\":0,";
             return members;
           }() +
           "\"end\":0}",
       false},
      {"a long string", "[\"" + std::string(std::size_t{8} * 1024 * 1024, 'a') + "\"]", true},
  };
  for (const Case& c : cases) {
    const auto value = parse_json(c.text);
    EXPECT_EQ(value.has_value(), c.accepted) << c.name;
    // Checks the reason as well, so a refusal for another cause, such as a slip in the generated
    // text, doesn't pass as the budget.
    if (!c.accepted) {
      EXPECT_EQ(value.error(), "too large") << c.name;
    }
  }
}

TEST(WriteJson, ObjectMembersInAscendingByteOrder) {
  // The order follows the bytes: "Z" is 0x5A, "_" 0x5F, "a" 0x61, and "é" starts with 0xC3, so it
  // comes last. "a" precedes "apps" as its prefix, and the nested object is sorted the same way.
  Json value = {{"version", 1},
                {"Zed", 2},
                {"apps", 3},
                {"checkedAt", 4},
                {"\xC3\xA9", 5},
                {"_x", 6},
                {"a", {{"b", 1}, {"B", 2}}}};
  auto text = write_json(value);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"Zed":2,"_x":6,"a":{"B":2,"b":1},"apps":3,"checkedAt":4,"version":1,"é":5})");
}

TEST(WriteJson, BigIntegersStayExact) {
  // These are the ends of the unsigned and signed 64-bit ranges. A double has 53 bits of
  // precision, so a detour through one would change the digits.
  auto value = parse_json("[18446744073709551615,-9223372036854775808]");
  ASSERT_TRUE(value);
  EXPECT_EQ(write_json(*value).value(), "[18446744073709551615,-9223372036854775808]");
}

TEST(WriteJson, InvalidUtf8IsAnErrorNotAnException) {
  // The byte 0xFF occurs in no valid UTF-8 text, so this string can be held as a value but not
  // written.
  Json value = std::string("\xFF");
  EXPECT_FALSE(write_json(value).has_value());
}

TEST(JsonMember, LooksUpOnlyInObjects) {
  auto value = parse_json(R"({"s":"x","n":1})").value();
  EXPECT_EQ(json_string_member(value, "s"), "x");
  // A member of another type gives no string; the number is not converted to text.
  EXPECT_EQ(json_string_member(value, "n"), std::nullopt);
  EXPECT_EQ(json_member(value, "missing"), nullptr);
  EXPECT_EQ(json_member(Json::array({1}), "s"), nullptr);
  // A lookup in an array or a string gives null as a missing member does, so callers need no type
  // check of their own first.
  EXPECT_EQ(json_member(Json("s"), "s"), nullptr);
}

}  // namespace
}  // namespace orvan
