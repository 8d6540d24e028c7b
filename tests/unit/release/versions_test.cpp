/*
 * Table-driven checks of three text rules: ordering of version numbers, recognition of a SHA-256
 * digest in hex, and acceptance of an installer file name. Each suite feeds its table through one
 * parameterized test that makes a single call and compares a bool. The digest and file name suites
 * share a case type, while version ordering has its own with two texts. The cases hold no state,
 * so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "release/file_names.hpp"
#include "release/versions.hpp"

namespace orvan {
namespace {

// Expected result of is_newer(candidate, base). The order matters: swapping the two texts asks a
// different question.
struct NewerCase {
  const char* candidate;
  const char* base;
  bool newer;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NewerCase. Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const NewerCase& c, std::ostream* os) {
  *os << '"' << c.candidate << "\" vs \"" << c.base << '"';
}

class IsNewer : public ::testing::TestWithParam<NewerCase> {};

TEST_P(IsNewer, ComparesNumberByNumber) {
  EXPECT_EQ(is_newer(GetParam().candidate, GetParam().base), GetParam().newer)
      << GetParam().candidate << " vs " << GetParam().base;
}

// Each text is split at dots, and a piece that is not a whole unsigned 64-bit number counts as 0.
// Lists are compared from the left, and the first difference decides: 1.10.0 beats 1.9.9 because
// 10 exceeds 9. If one list is a prefix of the other, the longer is newer, so "v2.0" (0, 0) beats
// "0" (0) but not "0.0". Against 0.0.0, zeros win only with a fourth piece.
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

// Holds std::string rather than a pointer because one file name contains a NUL byte, which a C
// string would cut short.
struct VersionTextCase {
  std::string text;
  bool accepted;
};

void PrintTo(const VersionTextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IsSha256Hex : public ::testing::TestWithParam<VersionTextCase> {};

TEST_P(IsSha256Hex, AcceptsExactly64HexDigits) {
  EXPECT_EQ(is_sha256_hex(GetParam().text), GetParam().accepted) << GetParam().text;
}

// Both letter cases are accepted, even mixed. The entries ending in "g", a blank or "\r\n" are
// still 64 bytes long (62 + 2 for the last), so they fail on their characters and not on length.
INSTANTIATE_TEST_SUITE_P(
    Digests, IsSha256Hex,
    ::testing::Values(VersionTextCase{std::string(64, 'a'), true},
                      VersionTextCase{
                          "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123", true},
                      VersionTextCase{std::string(64, 'F'), true},
                      VersionTextCase{std::string(63, 'a'), false},
                      VersionTextCase{std::string(65, 'a'), false}, VersionTextCase{"", false},
                      VersionTextCase{std::string(63, 'a') + "g", false},
                      VersionTextCase{std::string(63, 'a') + " ", false},
                      VersionTextCase{" " + std::string(63, 'a'), false},
                      VersionTextCase{std::string(62, 'a') + "\r\n", false}));

class IsSafeFileName : public ::testing::TestWithParam<VersionTextCase> {};

TEST_P(IsSafeFileName, AcceptsOnlyPlainInstallerNames) {
  EXPECT_EQ(is_safe_file_name(GetParam().text), GetParam().accepted) << GetParam().text;
}

// The ending must be lowercase .exe, .msi or .cmd, and the limit is 120 bytes: 116 + 4 passes, 117
// + 4 does not. Windows device names are refused in any letter case, judged by the part before the
// first dot with a trailing blank ignored, so "con.tar.exe" and "con .exe" fail while "com10.exe"
// and "console.exe" pass. The NUL case gives its length, 5 + 1 + 4 = 10; without it the text would
// end at "setup" and fail for its missing ending instead.
INSTANTIATE_TEST_SUITE_P(
    Names, IsSafeFileName,
    ::testing::Values(
        VersionTextCase{"setup.exe", true}, VersionTextCase{"setup.msi", true},
        VersionTextCase{"setup.cmd", true}, VersionTextCase{"a.exe", true},  // 5 bytes
        VersionTextCase{"1.exe", true}, VersionTextCase{"OrvanNessikNodeSetup.cmd", true},
        VersionTextCase{"my setup.exe", true},  // a blank inside is a Windows name
        VersionTextCase{"Orvan Shell Setup 0.2.0.exe", true},
        VersionTextCase{"setup #2 (100%).exe", true},
        VersionTextCase{"setup-\xc3\xa9t\xc3\xa9.exe",
                        true},  // letters beyond ASCII after the first
        VersionTextCase{std::string("setup\0.exe", 10), false},  // NUL
        VersionTextCase{"setup\t.exe", false}, VersionTextCase{"setup\r.exe", false},
        VersionTextCase{"setup\n.exe", false}, VersionTextCase{"setup\x7f.exe", false},
        VersionTextCase{"set<up.exe", false}, VersionTextCase{"set>up.exe", false},
        VersionTextCase{"c:setup.exe", false}, VersionTextCase{"set\"up.exe", false},
        VersionTextCase{"set|up.exe", false}, VersionTextCase{"setup?.exe", false},
        VersionTextCase{"set*up.exe", false}, VersionTextCase{"CON.exe", false},
        VersionTextCase{"nul.cmd", false}, VersionTextCase{"Aux.msi", false},
        VersionTextCase{"com1.exe", false}, VersionTextCase{"LPT9.exe", false},
        VersionTextCase{"con.tar.exe", false}, VersionTextCase{"con .exe", false},
        VersionTextCase{"com0.exe", false}, VersionTextCase{"lpt\xc2\xb2.exe", false},
        VersionTextCase{"console.exe", true}, VersionTextCase{"com10.exe", true},
        VersionTextCase{"com4x.exe", true}, VersionTextCase{".exe", false},  // starts with a dot
        VersionTextCase{"a.ex", false},  // wrong ending
        VersionTextCase{"Setup.EXE", false},  // ending in the wrong case
        VersionTextCase{"_setup.exe", false},  // first character not a letter or digit
        VersionTextCase{"-setup.exe", false}, VersionTextCase{"sub/setup.exe", false},
        VersionTextCase{"sub\\setup.exe", false}, VersionTextCase{"..setup.exe", false},
        VersionTextCase{"setup..exe", false}, VersionTextCase{"", false},
        VersionTextCase{"exe", false}, VersionTextCase{"setup.exe.txt", false},
        VersionTextCase{"setup.exe ", false},
        VersionTextCase{"\xc3\xa9setup.exe", false},  // non-ASCII first character
        VersionTextCase{std::string(116, 'a') + ".exe", true},  // 120 bytes
        VersionTextCase{std::string(117, 'a') + ".exe", false},  // 121 bytes
        VersionTextCase{std::string(300, 'a') + ".msi", false}));

}  // namespace
}  // namespace orvan
