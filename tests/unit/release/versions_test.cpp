/*
 * Pins down three text rules with tables of cases: which of two versions is newer, what counts as
 * a SHA-256 digest in hex, and which installer file names are accepted. A parameterised test runs
 * the function once per row and compares the answer with the flag in the row. The digest and file
 * name suites share one case type, while versions have their own because they need two texts. All
 * three functions give a plain yes or no, so malformed input shows up as false or as a zero piece,
 * not as an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "release/versions.hpp"

namespace orvan {
namespace {

// newer answers "is candidate strictly newer than base", so swapping the two texts of a true row
// must give false.
struct NewerCase {
  const char* candidate;
  const char* base;
  bool newer;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// NewerCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const NewerCase& c, std::ostream* os) {
  *os << '"' << c.candidate << "\" vs \"" << c.base << '"';
}

class IsNewer : public ::testing::TestWithParam<NewerCase> {};

TEST_P(IsNewer, ComparesNumberByNumber) {
  EXPECT_EQ(is_newer(GetParam().candidate, GetParam().base), GetParam().newer)
      << GetParam().candidate << " vs " << GetParam().base;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, IsNewer,
    ::testing::Values(NewerCase{"1.10.0", "1.9.9", true},       // numbers, not text
                      NewerCase{"1.9.9", "1.10.0", false},
                      NewerCase{"1.2.0", "1.2", true},          // the longer list wins a tie
                      NewerCase{"1.2", "1.2.0", false},
                      NewerCase{"2.0", "2.0", false},           // strictly newer only
                      NewerCase{"0.2.0", "0.1.0", true},
                      NewerCase{"1.2.3-beta", "1.2.1", false},  // reads as 1, 2, 0
                      NewerCase{"1.2.3-beta", "1.2", true},     // 1,2,0 is longer than 1,2
                      NewerCase{"v2.0", "0.0", false},          // reads as 0, 0
                      NewerCase{"v2.0", "0", true},
                      NewerCase{"+5", "4", true},               // one "+" is allowed
                      NewerCase{"++5", "4", false},             // two are not: 0
                      NewerCase{"+", "0", false},               // "+" alone is 0
                      NewerCase{"-5", "0", false},              // negative is 0
                      NewerCase{" 5", "0", false},              // a blank makes it 0
                      NewerCase{"18446744073709551615", "18446744073709551614", true},  // 2^64-1
                      NewerCase{"18446744073709551616", "0", false},   // 2^64 overflows to 0
                      NewerCase{"18446744073709551616", "0.0", false},
                      NewerCase{"99999999999999999999999", "1", false},
                      NewerCase{"007", "7", false},  // leading zeros are the same number
                      NewerCase{"1..2", "1.0.1", true},  // empty piece is 0: 1,0,2
                      NewerCase{".1", "0.0", true},  // 0,1
                      NewerCase{"1.", "1", true},  // 1,0 is longer
                      NewerCase{"", "0", false},  // one empty piece: 0
                      NewerCase{"0.0.1", "", true},
                      NewerCase{"0", "0.0.0", false},  // against the "no version" base
                      NewerCase{"0.0", "0.0.0", false}, NewerCase{"0.0.0", "0.0.0", false},
                      NewerCase{"0.0.0.0", "0.0.0", true}, NewerCase{"0.0.1", "0.0.0", true},
                      NewerCase{"\xd9\xa1", "0", false}));  // Arabic-Indic digit one is not a digit

// A std::string and not a char pointer, because a case may hold a NUL byte in the middle.
struct TextCase {
  std::string text;
  bool accepted;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IsSha256Hex : public ::testing::TestWithParam<TextCase> {};

TEST_P(IsSha256Hex, AcceptsExactly64HexDigits) {
  EXPECT_EQ(is_sha256_hex(GetParam().text), GetParam().accepted) << GetParam().text;
}

// Either letter case is fine, even mixed. The rows ending in "g", a blank or "\r\n" are all
// exactly 64 bytes long, so they can only fail on their characters: 62 letters plus the two
// line-end bytes make 64.
INSTANTIATE_TEST_SUITE_P(
    Digests, IsSha256Hex,
    ::testing::Values(TextCase{std::string(64, 'a'), true},
                      TextCase{"0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123",
                               true},
                      TextCase{std::string(64, 'F'), true}, TextCase{std::string(63, 'a'), false},
                      TextCase{std::string(65, 'a'), false}, TextCase{"", false},
                      TextCase{std::string(63, 'a') + "g", false},
                      TextCase{std::string(63, 'a') + " ", false},
                      TextCase{" " + std::string(63, 'a'), false},
                      TextCase{std::string(62, 'a') + "\r\n", false}));

class IsSafeFileName : public ::testing::TestWithParam<TextCase> {};

TEST_P(IsSafeFileName, AcceptsOnlyPlainInstallerNames) {
  EXPECT_EQ(is_safe_file_name(GetParam().text), GetParam().accepted) << GetParam().text;
}

// Length is counted in bytes: 116 letters plus ".exe" make 120, the longest name accepted here.
// Windows device names are matched without regard to case against the part before the first dot,
// so "con.tar.exe" is refused, and a trailing blank does not help "con .exe". The whole part must
// match, which is why "console.exe" and "com10.exe" pass. The NUL row gives its length of 10,
// since the literal alone would be cut to "setup".
INSTANTIATE_TEST_SUITE_P(
    Names, IsSafeFileName,
    ::testing::Values(
        TextCase{"setup.exe", true}, TextCase{"setup.msi", true}, TextCase{"setup.cmd", true},
        TextCase{"a.exe", true},  // 5 bytes
        TextCase{"1.exe", true}, TextCase{"OrvanNessikNodeSetup.cmd", true},
        TextCase{"my setup.exe", true},  // a blank inside is a Windows name
        TextCase{"Orvan Shell Setup 0.2.0.exe", true}, TextCase{"setup #2 (100%).exe", true},
        TextCase{"setup-\xc3\xa9t\xc3\xa9.exe", true},  // letters beyond ASCII after the first
        TextCase{std::string("setup\0.exe", 10), false},  // NUL
        TextCase{"setup\t.exe", false}, TextCase{"setup\r.exe", false},
        TextCase{"setup\n.exe", false}, TextCase{"setup\x7f.exe", false},
        TextCase{"set<up.exe", false}, TextCase{"set>up.exe", false},
        TextCase{"c:setup.exe", false}, TextCase{"set\"up.exe", false},
        TextCase{"set|up.exe", false}, TextCase{"setup?.exe", false}, TextCase{"set*up.exe", false},
        TextCase{"CON.exe", false}, TextCase{"nul.cmd", false}, TextCase{"Aux.msi", false},
        TextCase{"com1.exe", false}, TextCase{"LPT9.exe", false}, TextCase{"con.tar.exe", false},
        TextCase{"con .exe", false}, TextCase{"com0.exe", false},
        TextCase{"lpt\xc2\xb2.exe", false}, TextCase{"console.exe", true},
        TextCase{"com10.exe", true}, TextCase{"com4x.exe", true},
        TextCase{".exe", false},  // starts with a dot
        TextCase{"a.ex", false},  // wrong ending
        TextCase{"Setup.EXE", false},  // ending in the wrong case
        TextCase{"_setup.exe", false},  // first character not a letter or digit
        TextCase{"-setup.exe", false}, TextCase{"sub/setup.exe", false},
        TextCase{"sub\\setup.exe", false}, TextCase{"..setup.exe", false},
        TextCase{"setup..exe", false}, TextCase{"", false}, TextCase{"exe", false},
        TextCase{"setup.exe.txt", false}, TextCase{"setup.exe ", false},
        TextCase{"\xc3\xa9setup.exe", false},  // non-ASCII first character
        TextCase{std::string(116, 'a') + ".exe", true},  // 120 bytes
        TextCase{std::string(117, 'a') + ".exe", false},  // 121 bytes
        TextCase{std::string(300, 'a') + ".msi", false}));

}  // namespace
}  // namespace orvan
