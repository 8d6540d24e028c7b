/*
 * Feeds the text of registry exports to parse_reg_file and checks which keys and values the
 * resulting RegKeyNode tree holds. value_at and subkey_names wrap that tree in a Registry and
 * query it through open keys, so they exercise the parser and the in-memory registry together. A
 * bad header fails the whole file, while a bad line further down costs its own value or section;
 * the parameterized suites try one such line at a time between good ones. The last tests check the
 * registry's own error codes and a hive read from a profile folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/utf.hpp"
#include "os/registry/reg_file.hpp"
#include "os/registry/reg_file_registry.hpp"
#include "support/inventory_fakes.hpp"

namespace orvan::os {
namespace {

using orvan::test::utf16;
using orvan::test::utf16le_with_bom;

// The header ends its lines in CRLF, while many tests append lines ending in a bare LF, so those
// files mix both and must still parse.
constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// Takes ints so that a test can write plain hex numbers; std::byte has no implicit conversion from
// them.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// REG_SZ data as stored: each UTF-16 unit low byte first, then a two-byte NUL. u"2" gives 32 00 00
// 00, and an empty text gives 00 00.
std::vector<std::byte> string_bytes(std::u16string_view text) {
  std::vector<std::byte> out;
  for (char16_t unit : text) {
    out.push_back(static_cast<std::byte>(unit & 0xFF));
    out.push_back(static_cast<std::byte>(unit >> 8));
  }
  out.insert(out.end(), 2, std::byte{0});
  return out;
}

// A registry over a tree the caller keeps.
std::unique_ptr<Registry> registry_over(const RegKeyNode& root) {
  // The empty shared_ptr<void> makes this an aliasing pointer with no owner: it points at root and
  // never deletes it. The tree must therefore outlive the registry and the keys opened from it.
  return tree_registry(std::shared_ptr<const RegKeyNode>(std::shared_ptr<void>(), &root));
}

// The value at `path` (backslash-separated below HKEY_CURRENT_USER), or nothing.
std::optional<RegValue> value_at(const RegKeyNode& root, std::u16string_view path,
                                 std::u16string_view name) {
  // The key and the value are looked up in turn, and failure at either step gives nothing, so a
  // caller can't tell a missing key from a missing value. An empty name asks for the key's default
  // value, the one a file writes as @.
  auto registry = registry_over(root);
  auto key = registry->open_current_user(path, kKeyRead);
  if (!key) return std::nullopt;
  // Asks for the size first, then reads into a buffer of exactly that size. An empty value has
  // size 0 and still comes back as a value with no bytes, not as nothing.
  auto info = (*key)->query_value(name);
  if (!info) return std::nullopt;
  std::vector<std::byte> data(info->size);
  auto read = (*key)->query_value(name, data);
  if (!read) return std::nullopt;
  return RegValue{read->type, data};
}

std::vector<std::u16string> subkey_names(const RegKeyNode& root, std::u16string_view path) {
  // The registry is a temporary that is gone after this statement, while the key is used further
  // down. That works only as long as an open key doesn't need the Registry object it came from.
  auto key = registry_over(root)->open_current_user(path, kKeyRead);
  std::vector<std::u16string> names;
  // A key that doesn't exist gives the same empty list as a key without subkeys.
  if (!key) return names;
  // Room for 255 units and the NUL. The loop stops at whatever error comes first, so a longer name
  // would silently cut the list short instead of failing the test.
  std::array<char16_t, 256> buffer{};
  for (std::uint32_t i = 0;; ++i) {
    auto length = (*key)->enum_subkey(i, buffer);
    if (!length) break;
    names.emplace_back(buffer.data(), *length);
  }
  return names;
}

// Seen without the C++ escapes, Text is "C:\\Program Files\\\"Orvan\"", and Blob runs over two
// lines joined by the backslash at the end of the first. The section stays open at the end, so a
// test can append more values to the same key.
const std::string kSample = std::string(kRegFileHeader) +
                            "[HKEY_CURRENT_USER\\Software\\Orvan]\r\n"
                            "\"Text\"=\"C:\\\\Program Files\\\\\\\"Orvan\\\"\"\r\n"
                            "@=\"default\"\r\n"
                            "\"Number\"=dword:0001e240\r\n"
                            "\"Blob\"=hex:de,ad,\\\r\n"
                            "  be,ef\r\n";

TEST(RegFileEncoding, Utf16WithBomAndUtf8ReadAlike) {
  for (const std::string& file :
       {kSample, "\xEF\xBB\xBF" + kSample, utf16le_with_bom(utf16(kSample))}) {
    const auto root = parse_reg_file(file);
    ASSERT_TRUE(root.has_value());
    const auto text = value_at(*root, u"Software\\Orvan", u"Text");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->type, kRegSz);
    EXPECT_EQ(text->data, string_bytes(u"C:\\Program Files\\\"Orvan\""));
  }
}

// The fox lies outside the 16-bit range: four bytes in UTF-8 and the surrogate pair D83E DD8A in
// UTF-16. Key names and value data must both carry such a pair through unbroken.
TEST(RegFileEncoding, NonAsciiTextSurvivesBothEncodings) {
  const std::string file = std::string(kRegFileHeader) +
                           "[HKEY_CURRENT_USER\\Software\\Ørvan 🦊]\n\"Name\"=\"Grüße 🦊\"\n";
  for (const std::string& bytes_of_file : {file, utf16le_with_bom(utf16(file))}) {
    const auto root = parse_reg_file(bytes_of_file);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(value_at(*root, u"Software\\Ørvan 🦊", u"Name")->data, string_bytes(u"Grüße 🦊"));
  }
}

TEST(RegFileValues, EachKindGivesItsTypeAndBytes) {
  // The appended lines go into Software\Orvan, which kSample left open. The number in hex(...)
  // picks the type, and plain hex: means binary.
  const auto root = parse_reg_file(kSample +
                                   "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
                                   "\"Odd\"=hex(1):41,00,42\n"
                                   "\"Multi\"=hex(7):41,00,00,00,00,00\n"
                                   "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\n"
                                   "\"Empty\"=hex:\n"
                                   "\"Blank\"=\"\"\n"
                                   "\"Upper\"=hex:AB,cD\n"
                                   "\"Short dword\"=dword:7\n");
  ASSERT_TRUE(root.has_value());
  struct Expected {
    std::u16string_view name;
    RegType type;
    std::vector<std::byte> data;
  };
  // The dword 0001e240 is stored low byte first as 40 e2 01 00, and the short form dword:7 is
  // filled up to four bytes. Odd shows that hex(1) data is kept as it stands: three bytes, half a
  // unit at the end, with no NUL added.
  const std::vector<Expected> expected = {
      {u"", kRegSz, string_bytes(u"default")},
      {u"Number", kRegDword, bytes({0x40, 0xe2, 0x01, 0x00})},
      {u"Blob", kRegBinary, bytes({0xde, 0xad, 0xbe, 0xef})},
      {u"Expand", kRegExpandSz, bytes({0x25, 0, 0x41, 0, 0x25, 0, 0, 0})},
      {u"Odd", kRegSz, bytes({0x41, 0, 0x42})},
      {u"Multi", kRegMultiSz, bytes({0x41, 0, 0, 0, 0, 0})},
      {u"Quad", kRegQword, bytes({1, 0, 0, 0, 0, 0, 0, 0})},
      {u"Empty", kRegBinary, {}},
      {u"Blank", kRegSz, bytes({0, 0})},
      {u"Upper", kRegBinary, bytes({0xab, 0xcd})},
      {u"Short dword", kRegDword, bytes({7, 0, 0, 0})},
  };
  for (const Expected& e : expected) {
    const auto value = value_at(*root, u"Software\\Orvan", e.name);
    // The name is streamed so that a failure tells which row of the table it belongs to.
    ASSERT_TRUE(value.has_value()) << *utf16_to_utf8(e.name);
    EXPECT_EQ(value->type, e.type) << *utf16_to_utf8(e.name);
    EXPECT_EQ(value->data, e.data) << *utf16_to_utf8(e.name);
  }
}

// Key and value names match whatever their case, so "a"="2" replaces A's 1. The deletion lines
// delete nothing: B keeps its 3 after "B"=-, and the section that starts with a minus neither
// creates Gone nor keeps the value below it.
TEST(RegFileValues, LaterLinesAndSectionsMergeIntoTheSameKey) {
  const auto root =
      parse_reg_file(std::string(kRegFileHeader) +
                     "[HKEY_CURRENT_USER\\Software\\Orvan]\n\"A\"=\"1\"\n"
                     "[HKEY_CURRENT_USER\\SOFTWARE\\orvan]\n\"a\"=\"2\"\n\"B\"=\"3\"\n"
                     "; a comment line\n"
                     "\"B\"=-\n"
                     "[-HKEY_CURRENT_USER\\Software\\Gone]\n"
                     "\"Ignored\"=\"x\"\n");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(value_at(*root, u"software\\ORVAN", u"A")->data, string_bytes(u"2"));
  EXPECT_EQ(value_at(*root, u"Software\\Orvan", u"B")->data, string_bytes(u"3"));
  // One key is left of the two spellings, under the name from its first section, and there is no
  // Gone.
  EXPECT_EQ(subkey_names(*root, u"Software"), std::vector<std::u16string>{u"Orvan"});
}

TEST(RegFileKeys, OtherRootsAreReadPastNotKept) {
  // Both sections spell the same path below different roots. A parser that dropped only the root's
  // name would put A into the current user's key.
  const auto root = parse_reg_file(std::string(kRegFileHeader) +
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvan]\n\"A\"=\"1\"\n"
                                   "[HKEY_CURRENT_USER\\Software\\Orvan]\n\"B\"=\"2\"\n");
  ASSERT_TRUE(root.has_value());
  EXPECT_FALSE(value_at(*root, u"Software\\Orvan", u"A").has_value());
  EXPECT_TRUE(value_at(*root, u"Software\\Orvan", u"B").has_value());
  // An empty path opens HKEY_CURRENT_USER itself, so this lists the top level of the tree.
  EXPECT_EQ(subkey_names(*root, u""), std::vector<std::u16string>{u"Software"});
}

TEST(RegFileKeys, SubkeysEnumerateIgnoringCaseWhateverTheFileOrder) {
  // The file order is neither the sorted order nor its reverse. Where one name begins another the
  // shorter comes first, so Alpha precedes alpha2.
  const auto root = parse_reg_file(std::string(kRegFileHeader) +
                                   "[HKEY_CURRENT_USER\\K\\beta]\n"
                                   "[HKEY_CURRENT_USER\\K\\Alpha]\n"
                                   "[HKEY_CURRENT_USER\\K\\_under]\n"
                                   "[HKEY_CURRENT_USER\\K\\Gamma]\n"
                                   "[HKEY_CURRENT_USER\\K\\alpha2]\n"
                                   "[HKEY_CURRENT_USER\\K\\1]\n");
  ASSERT_TRUE(root.has_value());
  // '_' (0x5F) sorts after upper-case letters, as Windows compares upper-cased names.
  EXPECT_EQ(subkey_names(*root, u"K"),
            (std::vector<std::u16string>{u"1", u"Alpha", u"alpha2", u"beta", u"Gamma", u"_under"}));
}

TEST(RegFileKeys, SubkeysEnumerateIgnoringCaseBeyondAscii) {
  struct Case {
    // The names as UTF-8 bytes, in the order the file gives them, which in each case is the
    // reverse of the expected one. A tree that kept the file order would fail too.
    std::vector<std::string> file_order;
    std::vector<std::u16string> enumerated;
  };
  // Take Ωx and ω: upper-cased they are Ωx and Ω, and the shorter sorts first. Unfolded, Ω
  // (U+03A9) comes before ω (U+03C9) and the order flips. The second pair splits its literals
  // because a hex escape takes in as many hex digits as follow, so the b would become part of it.
  const std::vector<Case> cases = {
      // Each pair enumerates the other way round when only ASCII letters fold.
      // é and É are one letter, so "-" decides, as in the registry.
      {{"\xC3\x89-orvan-2", "\xC3\xA9-orvan"}, {u"é-orvan", u"É-orvan-2"}},
      {{"\xC3\x89"
        "b",
        "\xC3\xA9"
        "a"},
       {u"éa", u"Éb"}},
      // ÿ upper-cases to Ÿ (U+0178), after Ā (U+0100).
      {{"\xC3\xBF", "\xC4\x80"}, {u"Ā", u"ÿ"}},
      {{"\xCE\xA9x", "\xCF\x89"}, {u"ω", u"Ωx"}},
      {{"\xD0\x91", "\xD0\xB0z"}, {u"аz", u"Б"}},
  };
  for (const Case& c : cases) {
    std::string file(kRegFileHeader);
    for (const std::string& name : c.file_order) file += "[HKEY_CURRENT_USER\\K\\" + name + "]\n";
    const auto root = parse_reg_file(file);
    ASSERT_TRUE(root.has_value()) << root.error();
    EXPECT_EQ(subkey_names(*root, u"K"), c.enumerated) << file;
  }
}

// The two sections differ in the case of both É and the ASCII letters. The key keeps the spelling
// of the first one, holds the values of both and opens under either case.
TEST(RegFileKeys, KeysDifferingOnlyInNonAsciiCaseAreOneKey) {
  const auto root = parse_reg_file(std::string(kRegFileHeader) +
                                   "[HKEY_CURRENT_USER\\\xC3\x89-orvan]\n\"A\"=\"1\"\n"
                                   "[HKEY_CURRENT_USER\\\xC3\xA9-ORVAN]\n\"B\"=\"2\"\n");
  ASSERT_TRUE(root.has_value()) << root.error();
  EXPECT_EQ(subkey_names(*root, u""), std::vector<std::u16string>{u"É-orvan"});
  EXPECT_TRUE(value_at(*root, u"é-Orvan", u"A").has_value());
  EXPECT_TRUE(value_at(*root, u"É-orvan", u"B").has_value());
}

TEST(RegFileKeys, ManySiblingsInReverseOrderAllEnumerateInOrder) {
  // In reverse order each new key sorts before the ones already there, the worst case for a tree
  // that shifts its siblings on insertion. Numbers are padded to five digits so that text order is
  // number order: App00002 comes before App00010.
  constexpr int kSiblings = 20'000;
  std::string file(kRegFileHeader);
  for (int i = kSiblings - 1; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "App%05d", i);
    file += "[HKEY_CURRENT_USER\\K\\" + std::string(name) + "]\n";
  }
  const auto root = parse_reg_file(file);
  ASSERT_TRUE(root.has_value()) << root.error();
  const auto names = subkey_names(*root, u"K");
  ASSERT_EQ(names.size(), std::size_t{kSiblings});
  EXPECT_EQ(names.front(), u"App00000");
  // A plain comparison of units is enough here, since the names differ only in their digits.
  EXPECT_TRUE(std::ranges::is_sorted(names));
}

struct MalformedCase {
  std::string name;
  std::string file;
  std::string error;  // what the error names
};

// GoogleTest finds this overload by the argument's type and prints the short name in its messages,
// not the contents of the struct.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

class RegFileMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(RegFileMalformed, ReadsAsNoKeyAtAll) {
  const auto parsed = parse_reg_file(GetParam().file);
  ASSERT_FALSE(parsed.has_value());
  // Looks for a part of the message, so the error may say more than the case names.
  EXPECT_NE(parsed.error().find(GetParam().error), std::string::npos) << parsed.error();
}

// Opens Software\Orvan, so a body that starts with value lines puts them there, and one that
// starts with a key line leaves that key empty but present.
std::string with_header(std::string_view body) {
  return "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Orvan]\n" +
         std::string(body);
}

// A key line of `levels` names below HKEY_CURRENT_USER, each `name`.
std::string key_line(std::size_t levels, std::string_view name = "k") {
  std::string line = "[HKEY_CURRENT_USER";
  // Each += returns line itself, so both appends go to the same string without a temporary.
  // key_line(2) gives [HKEY_CURRENT_USER\k\k] and a line end.
  for (std::size_t i = 0; i < levels; ++i) (line += '\\') += name;
  return line + "]\n";
}

// The header decides about the file as a whole: with a wrong one even a good key line after it
// doesn't count. The case names become part of the test names, so they hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Files, RegFileMalformed,
    ::testing::Values(MalformedCase{"Empty", "", "not a registry export"},
                      MalformedCase{"NoHeader", "[HKEY_CURRENT_USER\\Software]\n",
                                    "not a registry export"},
                      MalformedCase{"Regedit4Header", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n",
                                    "not a registry export"},
                      MalformedCase{"HeaderNotUtf8", "Windows Registry Editor \xFF 5.00\n",
                                    "not a registry export"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

struct BadLineCase {
  std::string name;
  // Must bring its own line end, because the Stray value is appended straight after it.
  std::string line;
  bool opens_section;  // a key line: the values after it belong to no key
};

void PrintTo(const BadLineCase& c, std::ostream* out) { *out << c.name; }

class RegFileBadLine : public ::testing::TestWithParam<BadLineCase> {};

// One odd line between two good keys costs that line (and, for a key line, the
// values of its section), never the keys around it.
TEST_P(RegFileBadLine, CostsOnlyThatLine) {
  // Stray shows which section is open after the odd line, and the After key shows that parsing
  // picks up again at the next key line.
  const std::string file = with_header("\"A\"=\"1\"\n" + GetParam().line +
                                       "\"Stray\"=\"x\"\n"
                                       "[HKEY_CURRENT_USER\\Software\\After]\n\"B\"=\"2\"\n");
  std::vector<std::string> encodings = {file};
  // Only valid UTF-8 can be converted to UTF-16, so the cases with broken bytes run in the first
  // encoding alone.
  if (is_valid_utf8(file)) encodings.push_back(utf16le_with_bom(utf16(file)));
  for (const std::string& bytes_of_file : encodings) {
    const auto root = parse_reg_file(bytes_of_file);
    ASSERT_TRUE(root.has_value()) << root.error();
    EXPECT_EQ(value_at(*root, u"Software\\Orvan", u"A")->data, string_bytes(u"1"));
    EXPECT_EQ(value_at(*root, u"Software\\After", u"B")->data, string_bytes(u"2"));
    // After an unreadable key line the values go nowhere. They must not fall back to
    // Software\Orvan, the last good key, or one key's values would end up in another.
    EXPECT_EQ(value_at(*root, u"Software\\Orvan", u"Stray").has_value(), !GetParam().opens_section);
    // A rejected path leaves nothing behind, not even its first levels: the deep key lines would
    // otherwise add a k here.
    EXPECT_EQ(subkey_names(*root, u""), std::vector<std::u16string>{u"Software"});
    EXPECT_EQ(subkey_names(*root, u"Software"), (std::vector<std::u16string>{u"After", u"Orvan"}));
  }
}

// In \xC3\x28 the first byte announces a two-byte sequence that the second doesn't continue. The
// limits are tested at one past the allowed depth and length, and the deepest path has 400,000
// levels, about 800,000 characters on one line.
INSTANTIATE_TEST_SUITE_P(
    Lines, RegFileBadLine,
    ::testing::Values(
        BadLineCase{"StrayText", "A=1\n", false},
        BadLineCase{"InvalidUtf8InAValue", "\"C\"=\"\xC3\x28\"\n", false},
        BadLineCase{"InvalidUtf8InAKey", "[HKEY_CURRENT_USER\\Software\\\xFF]\n", true},
        BadLineCase{"KeyWithoutClosingBracket", "[HKEY_CURRENT_USER\\Software\\X\n", true},
        BadLineCase{"EmptyKeyComponent", "[HKEY_CURRENT_USER\\Software\\\\Y]\n", true},
        BadLineCase{"EmptyKeyPath", "[]\n", true},
        BadLineCase{"UnknownRoot", "[HKEY_NOWHERE\\X]\n", true},
        BadLineCase{"KeyPathDeeperThanTheRegistryAllows", key_line(kMaxRegKeyDepth + 1), true},
        BadLineCase{"KeyPath600Deep", key_line(600), true},
        BadLineCase{"VeryDeepKeyPath", key_line(400'000), true},
        BadLineCase{"KeyNameLongerThanTheRegistryAllows",
                    key_line(2, std::string(kMaxRegKeyNameUnits + 1, 'n')), true}),
    [](const ::testing::TestParamInfo<BadLineCase>& info) { return info.param.name; });

struct StrayByteCase {
  std::string name;
  // Appended while Software\After is open, so values at its start belong to that key.
  std::string last_lines;  // what the file ends in, the stray byte after it
  RegValue b;              // what they give Software\After's value B
  bool names_last;         // they name the key Software\Last
};

void PrintTo(const StrayByteCase& c, std::ostream* out) { *out << c.name; }

class RegFileStrayByte : public ::testing::TestWithParam<StrayByteCase> {};

// A UTF-16LE export of an odd length: its last byte is half a unit, and that
// is all it loses, whatever the byte is and wherever it falls.
TEST_P(RegFileStrayByte, CostsOnlyItself) {
  const std::string file = with_header("\"A\"=\"1\"\r\n[HKEY_CURRENT_USER\\Software\\After]\r\n" +
                                       GetParam().last_lines);
  // The line feed and the bracket would mean something if the byte were taken for a character, and
  // the NUL could pass for a unit's high byte.
  for (const char stray : {'\n', '\0', '\xFF', '['}) {
    // Goes through unsigned char so that \xFF shows as 255 and not as a negative number where char
    // is signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(stray)));
    // The mark and the units take two bytes each, so one byte more makes the length odd.
    const auto root = parse_reg_file(utf16le_with_bom(utf16(file)) + stray);
    ASSERT_TRUE(root.has_value()) << root.error();
    EXPECT_EQ(value_at(*root, u"Software\\Orvan", u"A")->data, string_bytes(u"1"));
    const auto b = value_at(*root, u"Software\\After", u"B");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->type, GetParam().b.type);
    EXPECT_EQ(b->data, GetParam().b.data);
    // With names_last the file ends right at a key line's closing bracket, and that key must still
    // be made.
    const std::vector<std::u16string> keys =
        GetParam().names_last ? std::vector<std::u16string>{u"After", u"Last", u"Orvan"}
                              : std::vector<std::u16string>{u"After", u"Orvan"};
    EXPECT_EQ(subkey_names(*root, u"Software"), keys);
  }
}

// The cases put the byte after a finished line, after a value and a key that have no line end, and
// inside a continued hex value, where de and ad must still join.
INSTANTIATE_TEST_SUITE_P(
    Files, RegFileStrayByte,
    ::testing::Values(
        StrayByteCase{
            "AfterTheLastLineEnd", "\"B\"=\"2\"\r\n", {kRegSz, string_bytes(u"2")}, false},
        StrayByteCase{"EndingAValueLine", "\"B\"=\"2\"", {kRegSz, string_bytes(u"2")}, false},
        StrayByteCase{"EndingAKeyLine",
                      "\"B\"=\"2\"\r\n[HKEY_CURRENT_USER\\Software\\Last]",
                      {kRegSz, string_bytes(u"2")},
                      true},
        StrayByteCase{"EndingAHexContinuation",
                      "\"B\"=hex:de,\\\r\n  ad",
                      {kRegBinary, bytes({0xde, 0xad})},
                      false}),
    [](const ::testing::TestParamInfo<StrayByteCase>& info) { return info.param.name; });

TEST(RegFileBadLine, AValueBeforeAnyKeyBelongsToNone) {
  const auto root = parse_reg_file(
      "Windows Registry Editor Version 5.00\n\"A\"=\"1\"\n"
      "[HKEY_CURRENT_USER\\Software\\After]\n\"B\"=\"2\"\n");
  ASSERT_TRUE(root.has_value()) << root.error();
  // The early value isn't put on the HKEY_CURRENT_USER root either, which is what an unset current
  // key could easily turn into.
  EXPECT_TRUE(root->values.empty());
  EXPECT_FALSE(value_at(*root, u"Software\\After", u"A").has_value());
  EXPECT_EQ(value_at(*root, u"Software\\After", u"B")->data, string_bytes(u"2"));
}

// A file of deep keys, each path new, would cost a hundred times its size in
// keys: the tree stops growing at the budget, and what came first stays.
TEST(RegFileBudget, KeysPastTheMemoryBudgetArePassedOver) {
  constexpr std::size_t kFloodLines = 1000;  // about twice what the budget holds
  std::string file = with_header("\"A\"=\"1\"\n");
  // substr(18) cuts off "[HKEY_CURRENT_USER", which is 18 characters long, and keeps the run of \k
  // and the closing bracket. The FloodN name in front makes up the full depth and differs on each
  // line, so no line shares keys with another.
  for (std::size_t i = 0; i < kFloodLines; ++i)
    file +=
        "[HKEY_CURRENT_USER\\Flood" + std::to_string(i) + key_line(kMaxRegKeyDepth - 1).substr(18);
  // This key has been in the tree since the first section, so no new key is needed. With the
  // budget spent, its new value is still passed over.
  file += "[HKEY_CURRENT_USER\\Software\\Orvan]\n\"B\"=\"2\"\n";
  const auto root = parse_reg_file(file);
  ASSERT_TRUE(root.has_value()) << root.error();
  EXPECT_EQ(value_at(*root, u"Software\\Orvan", u"A")->data, string_bytes(u"1"));
  EXPECT_FALSE(value_at(*root, u"Software\\Orvan", u"B").has_value());  // past the budget
  // The one subkey of the root that isn't part of the flood is Software.
  const std::size_t flood_keys = root->subkeys.size() - 1;
  EXPECT_GT(flood_keys, 0u);
  // The flood must have been cut off, but not at its very start. The last check counts 256 bytes a
  // key and allows one flood line beyond the budget.
  EXPECT_LT(flood_keys, kFloodLines);
  // Each flood line adds kMaxRegKeyDepth keys.
  EXPECT_LE(flood_keys * kMaxRegKeyDepth * 256, kMaxRegTreeBytes + kMaxRegKeyDepth * 256);
}

TEST(RegFileKeys, PathsAndNamesUpToTheRegistrysLimitsAreRead) {
  // Exactly at the limits, next to the bad-line cases that go one past them: together they fix the
  // limits as inclusive.
  const std::string deepest(key_line(kMaxRegKeyDepth));
  const std::string longest(key_line(1, std::string(kMaxRegKeyNameUnits, 'n')));
  const auto root = parse_reg_file(with_header(deepest + longest));
  ASSERT_TRUE(root.has_value()) << root.error();
  std::u16string path = u"k";
  // The path starts with one k already, so the loop from 1 brings it to kMaxRegKeyDepth names.
  for (std::size_t i = 1; i < kMaxRegKeyDepth; ++i) path += u"\\k";
  EXPECT_TRUE(registry_over(*root)->open_current_user(path, kKeyRead).has_value());
  // The top level sorts as k, the long n name, Software, which puts the long name at index 1.
  EXPECT_EQ(subkey_names(*root, u"")[1], std::u16string(kMaxRegKeyNameUnits, u'n'));
}

// However the tree was built, tearing it down takes no stack per level.
TEST(RegKeyTree, AChainFarDeeperThanAnyFileIsDestroyedWithoutRecursion) {
  // Built by hand because the parser refuses paths this deep. There is nothing to expect at the
  // end: the test passes if the teardown returns.
  auto root = std::make_unique<RegKeyNode>();
  RegKeyNode* key = root.get();
  // subkey gives a reference to the child, which is made when missing, so each round goes one
  // level down.
  for (int level = 0; level < 1'000'000; ++level) key = &key->subkey(u"k");
  root.reset();  // a recursive teardown overflows the stack here
}

// One value line that can't be read costs that value only: the key, the values
// before and after it and every other key stay.
struct BadValueCase {
  std::string name;
  std::string line;
};

void PrintTo(const BadValueCase& c, std::ostream* out) { *out << c.name; }

class RegFileBadValueLine : public ::testing::TestWithParam<BadValueCase> {};

TEST_P(RegFileBadValueLine, CostsOnlyThatValue) {
  // Before and After stand on either side of the bad line in one section, so losing the rest of
  // the section would show as well as losing the key.
  const auto root = parse_reg_file(with_header("\"Before\"=\"1\"\n" + GetParam().line +
                                               "\"After\"=\"2\"\n"
                                               "[HKEY_CURRENT_USER\\Software\\Next]\n"
                                               "\"Later\"=dword:00000003\n"));
  ASSERT_TRUE(root.has_value()) << root.error();
  EXPECT_EQ(value_at(*root, u"Software\\Orvan", u"Before")->data, string_bytes(u"1"));
  // The bad lines are all about a value named A, so a half-read one would turn up here.
  EXPECT_FALSE(value_at(*root, u"Software\\Orvan", u"A").has_value());
  EXPECT_EQ(value_at(*root, u"Software\\Orvan", u"After")->data, string_bytes(u"2"));
  EXPECT_EQ(value_at(*root, u"Software\\Next", u"Later")->data, bytes({3, 0, 0, 0}));
}

// Digits are counted, not weighed: 000000001 and 001 are refused although their values would fit.
// In C:\temp the single backslash starts an escape that doesn't exist. In "A="1" the name runs on
// to the second quote, so a 1 stands where the equals sign should be.
INSTANTIATE_TEST_SUITE_P(Lines, RegFileBadValueLine,
                         ::testing::Values(BadValueCase{"UnknownEscape", "\"A\"=\"C:\\temp\"\n"},
                                           BadValueCase{"UnterminatedString", "\"A\"=\"open\n"},
                                           BadValueCase{"UnterminatedName", "\"A=\"1\"\n"},
                                           BadValueCase{"TextAfterString", "\"A\"=\"1\" x\n"},
                                           BadValueCase{"NoEqualsSign", "\"A\" \"1\"\n"},
                                           BadValueCase{"DwordTooLong", "\"A\"=dword:000000001\n"},
                                           BadValueCase{"DwordNotHex", "\"A\"=dword:0000000g\n"},
                                           BadValueCase{"DwordEmpty", "\"A\"=dword:\n"},
                                           BadValueCase{"HexByteTooLong", "\"A\"=hex:001\n"},
                                           BadValueCase{"HexTrailingComma", "\"A\"=hex:00,\n"},
                                           BadValueCase{"HexTypeUnclosed", "\"A\"=hex(2:00\n"},
                                           BadValueCase{"BadByteOnAContinuationLine",
                                                        "\"A\"=hex:00,\\\n  zz,\\\n  01\n"},
                                           BadValueCase{"UnknownDataKind", "\"A\"=qword:1\n"}),
                         [](const ::testing::TestParamInfo<BadValueCase>& info) {
                           return info.param.name;
                         });

TEST(RegFileValues, AContinuationAtTheEndOfTheFileCostsOnlyThatValue) {
  // The trailing backslash promises a line that never comes. The byte already read isn't kept as a
  // shortened value.
  const auto root = parse_reg_file(with_header("\"Before\"=\"1\"\n\"A\"=hex:00,\\\n"));
  ASSERT_TRUE(root.has_value()) << root.error();
  EXPECT_TRUE(value_at(*root, u"Software\\Orvan", u"Before").has_value());
  EXPECT_FALSE(value_at(*root, u"Software\\Orvan", u"A").has_value());
}

// Line breaks in REG_SZ data, as regedit writes them.
TEST(RegFileValues, LineBreakEscapesAreRead) {
  struct Case {
    std::string data;
    std::u16string text;
  };
  for (const Case& c : std::vector<Case>{{R"("a\nb")", u"a\nb"},
                                         {R"("a\r\nb")", u"a\r\nb"},
                                         {R"("\n")", u"\n"},
                                         {R"("C:\\n\\r")", u"C:\\n\\r"},
                                         {R"("\\\n\"")", u"\\\n\""}}) {
    const auto root = parse_reg_file(with_header("\"A\"=" + c.data + "\n"));
    ASSERT_TRUE(root.has_value()) << root.error();
    const auto value = value_at(*root, u"Software\\Orvan", u"A");
    ASSERT_TRUE(value.has_value()) << c.data;
    EXPECT_EQ(value->data, string_bytes(c.text)) << c.data;
  }
}

// The in-memory registry answers as the Win32 calls do.
class RegistryTreeCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the deepest key has a line; Software and Orvan come into being as its parents. The
    // value has no NUL in its data, which the size checks rely on.
    auto root = parse_reg_file(std::string(kRegFileHeader) +
                               "[HKEY_CURRENT_USER\\Software\\Orvan\\abc]\n"
                               "\"Four\"=hex(1):41,00,42,00\n");
    ASSERT_TRUE(root.has_value());
    // Here the registry shares ownership of the tree, unlike in registry_over, since the local
    // root is gone when SetUp returns.
    registry_ = tree_registry(std::make_shared<RegKeyNode>(std::move(*root)));
    auto key = registry_->open_current_user(u"SOFTWARE\\orvan", kKeyRead);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use key_ without
    // checking it.
    ASSERT_TRUE(key.has_value());
    key_ = std::move(*key);
  }

  std::unique_ptr<Registry> registry_;
  std::unique_ptr<RegistryKey> key_;
};

TEST_F(RegistryTreeCalls, EnumerationNeedsRoomForTheNul) {
  std::array<char16_t, 4> fits{};
  // The length returned leaves out the NUL, but the buffer must hold it: abc needs four units and
  // gives 3.
  EXPECT_EQ(key_->enum_subkey(0, fits), 3u);
  // Built from the bare pointer, the view runs up to the first NUL, so this also checks that one
  // was written.
  EXPECT_EQ(std::u16string_view(fits.data()), u"abc");
  std::array<char16_t, 3> too_small{};
  EXPECT_EQ(key_->enum_subkey(0, too_small), std::unexpected(kErrorMoreData));
  // The end of the list has its own error, apart from that of a small buffer, so a caller can tell
  // the two.
  EXPECT_EQ(key_->enum_subkey(1, fits), std::unexpected(kErrorNoMoreItems));
}

TEST_F(RegistryTreeCalls, QueriesGiveSizesInBytesAndRefuseSmallBuffers) {
  auto sub = key_->open_subkey(u"ABC", kKeyRead);
  ASSERT_TRUE(sub.has_value());
  // Four bytes for two characters: the size is that of the stored data, with no NUL counted in.
  EXPECT_EQ((*sub)->query_value(u"four"), (RegValueInfo{kRegSz, 4}));
  std::array<std::byte, 3> small{};
  EXPECT_EQ((*sub)->query_value(u"Four", small), std::unexpected(kErrorMoreData));
  std::array<std::byte, 6> large{};
  // A larger buffer is fine, and the size reported is that of the data, not of the buffer. The two
  // bytes after it stay zero.
  EXPECT_EQ((*sub)->query_value(u"Four", large), (RegValueInfo{kRegSz, 4}));
  EXPECT_EQ(large, (std::array<std::byte, 6>{std::byte{0x41}, {}, std::byte{0x42}, {}, {}, {}}));
  EXPECT_EQ((*sub)->query_value(u"Missing"), std::unexpected(kErrorFileNotFound));
}

TEST_F(RegistryTreeCalls, OpeningPaths) {
  EXPECT_TRUE(key_->open_subkey(u"", kKeyRead).has_value());  // the key itself, again
  EXPECT_TRUE(registry_->open_current_user(u"Software\\Orvan\\ABC", kKeyRead).has_value());
  EXPECT_EQ(key_->open_subkey(u"abd", kKeyRead).error(), kErrorFileNotFound);
  // The doubled backslash is an empty name between two others. It isn't folded into one separator,
  // so the path finds nothing.
  EXPECT_EQ(registry_->open_current_user(u"Software\\\\Orvan", kKeyRead).error(),
            kErrorFileNotFound);
}

// The stand-in reads the profile's NTUSER.reg on every open.
TEST(ProfileRegFile, UserHiveComesFromTheProfileFolderEachTime) {
  orvan::test::TempFolder profile;
  const orvan::test::FakeEnvironment environment({{"USERPROFILE", profile.text()}});
  const ProfileRegFileRegistry registry(environment, system_files());
  // Opens the key anew on each call, so every check below sees the file as it is at that moment.
  const auto open = [&] { return registry.open_current_user(u"Software\\Orvan", kKeyRead); };

  EXPECT_EQ(open().error(), kErrorFileNotFound);  // no file yet
  orvan::test::write_bytes(profile.path() / "NTUSER.reg",
                           std::string(kRegFileHeader) + "[HKEY_CURRENT_USER\\Software\\Orvan]\n");
  EXPECT_TRUE(open().has_value());
  orvan::test::write_bytes(profile.path() / "NTUSER.reg", "not a registry file\n");
  // A file that doesn't parse looks the same as no file, and the tree read from the good one isn't
  // used any further.
  EXPECT_EQ(open().error(), kErrorFileNotFound);
}

TEST(ProfileRegFile, NoUserProfileMeansAnEmptyHive) {
  // An environment without variables, so there is no profile folder to look in. Opening a key then
  // gives the ordinary not-found error.
  const orvan::test::FakeEnvironment environment;
  const ProfileRegFileRegistry registry(environment, system_files());
  EXPECT_EQ(registry.open_current_user(u"Software", kKeyRead).error(), kErrorFileNotFound);
}

}  // namespace
}  // namespace orvan::os
