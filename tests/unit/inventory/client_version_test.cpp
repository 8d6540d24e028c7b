/*
 * Writes small Python scripts as raw bytes, runs read_client_version over them and compares the
 * result with the expected version, or with std::nullopt where none may be found. One table of
 * scripts drives two parameterized tests: the first reads a real temporary file, the second takes
 * the same bytes from an in-memory file system that hands them over in pieces, and both must agree
 * with the table. Separate tests cover a script of several megabytes, the length limit of a
 * version and a script that doesn't exist.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inventory/node_probe.hpp"
#include "support/inventory_fakes.hpp"

namespace orvan {
namespace {

// The name also becomes the last part of the test's name, so it has to be unique in the table and
// made of letters and digits. A version of std::nullopt means that the script must give none.
struct VersionCase {
  std::string name;
  std::string script;  // the file's bytes
  std::optional<std::string> version;
};

// GoogleTest finds this through the namespace of VersionCase and prints the name in its messages;
// without it the struct would show up as a dump of its bytes.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

// Both TEST_P bodies below use this suite, so one new row in the table adds a test to each of
// them.
class ClientVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ClientVersion, ReadFromTheScriptFile) {
  test::TempFolder folder;
  const auto script = folder.path() / "orvan_nessik_node.py";
  test::write_bytes(script, GetParam().script);
  EXPECT_EQ(read_client_version(os::system_files(), script), GetParam().version);
}

// The script in UTF-16, little-endian: the mark FF FE, then each character followed by a zero
// byte, so that C becomes 43 00. FF can't occur in UTF-8, so the table expects no version from it.
const std::string kUtf16Script = [] {
  std::string bytes = "\xFF\xFE";
  // The braces append exactly two characters, the zero included; appending a C string would stop
  // at the zero.
  for (char c : std::string("CLIENT_VERSION = \"1.2.3\"\n")) bytes += {c, '\0'};
  return bytes;
}();

// The script as a file that hands its bytes over in pieces of one size.
class PiecesFile final : public os::FileSystem {
 public:
  // The piece size must be above zero, or the loop in feed_regular_file would never move on.
  PiecesFile(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  bool is_regular_file(const std::filesystem::path&) const override { return true; }
  bool is_directory(const std::filesystem::path&) const override { return false; }
  // A reader that asked for the whole file at once would get nothing here, and the cases that
  // expect a version would fail.
  std::optional<std::string> read_file(const std::filesystem::path&) const override {
    return std::nullopt;  // the version is read in pieces only
  }
  // The last piece may be shorter, as substr stops at the end: 5 bytes in pieces of 2 arrive as 2,
  // 2 and 1. An empty script never reaches consume and still counts as read.
  bool feed_regular_file(const std::filesystem::path&,
                         const std::function<void(std::string_view)>& consume) const override {
    for (std::size_t at = 0; at < bytes_.size(); at += piece_)
      consume(std::string_view(bytes_).substr(at, piece_));
    return true;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
};

// Wherever the pieces break the script (inside the key, a character or the
// version), the version read is the one of the whole text.
TEST_P(ClientVersion, TheSameInPiecesOfAnySize) {
  // With size 1 the three bytes of a character such as E3 80 80 come in three calls; 64 is more
  // than the longest script in the table, so there the whole text comes in one.
  for (std::size_t piece : {1, 2, 3, 5, 7, 64}) {
    const PiecesFile files(GetParam().script, piece);
    EXPECT_EQ(read_client_version(files, "orvan_nessik_node.py"), GetParam().version)
        << "pieces of " << piece;
  }
}

// A bundled script can be megabytes long: its version counts wherever the line is.
TEST(ClientVersionFile, ALargeScriptKeepsItsVersion) {
  const std::string filler(64, 'x');
  // Each filler line has 67 bytes (two, the 64 of filler and a line feed), so the loop ends after
  // 93903 lines, just past 6 MiB.
  std::string body;
  while (body.size() < std::size_t{6} * 1024 * 1024) body += "# " + filler + "\n";
  // The third script has its version on the first line and still gives none, because a bad byte at
  // the very end spoils the whole file: a reader may not stop at the first match. In the last two,
  // a version of exactly kMaxClientVersionBytes is accepted, while one byte more makes the line
  // unfit and the search goes on to 5.0.4.
  const std::vector<std::pair<std::string, std::optional<std::string>>> scripts = {
      {body + "CLIENT_VERSION = \"5.0.1\"\n", "5.0.1"},
      {"CLIENT_VERSION = \"5.0.2\"\n" + body, "5.0.2"},
      {"CLIENT_VERSION = \"5.0.3\"\n" + body + "\xC0\n", std::nullopt},  // not UTF-8 at the end
      {"CLIENT_VERSION = \"" + std::string(kMaxClientVersionBytes, '7') + "\"\n",
       std::string(kMaxClientVersionBytes, '7')},
      {"CLIENT_VERSION = \"" + std::string(kMaxClientVersionBytes + 1, '7') + "\"\n" +
           "CLIENT_VERSION = \"5.0.4\"\n",
       "5.0.4"},
  };
  test::TempFolder folder;
  const auto script = folder.path() / "orvan_nessik_node.py";
  for (const auto& [bytes, version] : scripts) {
    test::write_bytes(script, bytes);
    // Only the first 40 bytes go into the message, as most of these scripts are megabytes long.
    EXPECT_EQ(read_client_version(os::system_files(), script), version) << bytes.substr(0, 40);
  }
}

// A line counts when, trimmed, it begins with CLIENT_VERSION; it is split at its first equals
// sign, and the value has to open with a double quote. So == "1.0" leaves = "1.0", which opens
// with no quote, and gives nothing. A line with an unfit value is passed over, but a key line
// without an equals sign ends the search. A byte order mark isn't trimmed and hides a key that
// follows it on the line. The mark has a literal of its own because C is a hex digit: joined,
// \xBFC would be one escape.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ClientVersion,
    ::testing::Values(
        VersionCase{"QuotedWithComment", "import os\nCLIENT_VERSION = \"1.2.3\"  # bumped by CI\n",
                    "1.2.3"},
        VersionCase{"NoSpaces", "CLIENT_VERSION=\"1.2.3\"\n", "1.2.3"},
        VersionCase{"WideSpacing", "CLIENT_VERSION   =\t  \"1.2.3\"   \n", "1.2.3"},
        VersionCase{"Indented", "if True:\n    CLIENT_VERSION = \"1.2.3\"\n", "1.2.3"},
        VersionCase{"AllowedCharacters", "CLIENT_VERSION = \"v2.0-rc_1.B\"\n", "v2.0-rc_1.B"},
        VersionCase{"SingleQuotesSkipped", "CLIENT_VERSION = '9.9'\nCLIENT_VERSION = \"1.0\"\n",
                    "1.0"},
        VersionCase{"SingleQuotesOnly", "CLIENT_VERSION = '9.9'\n", std::nullopt},
        VersionCase{"NoQuotes", "CLIENT_VERSION = 1.2.3\n", std::nullopt},
        VersionCase{"EmptyQuotesThenValid", "CLIENT_VERSION = \"\"\nCLIENT_VERSION = \"2.0\"\n",
                    "2.0"},
        VersionCase{"PlusSign", "CLIENT_VERSION = \"1.2+3\"\n", std::nullopt},
        VersionCase{"BlankInside", "CLIENT_VERSION = \"1 2\"\n", std::nullopt},
        VersionCase{"UnclosedQuote", "CLIENT_VERSION = \"1.2.3\n", std::nullopt},
        VersionCase{"LoneQuote", "CLIENT_VERSION = \"\n", std::nullopt},
        VersionCase{"DoubledEquals", "CLIENT_VERSION == \"1.0\"\n", std::nullopt},
        VersionCase{"OnlyTheFirstEqualsSplits", "CLIENT_VERSION = \"1.0\" = \"2.0\"\n", "1.0"},
        VersionCase{"BareKeyStopsTheSearch", "CLIENT_VERSION\nCLIENT_VERSION = \"1.0\"\n",
                    std::nullopt},
        VersionCase{"BareKeyAfterValidLine", "CLIENT_VERSION = \"1.0\"\nCLIENT_VERSION\n", "1.0"},
        VersionCase{"FirstValidLineWins", "CLIENT_VERSION = \"1.0\"\nCLIENT_VERSION = \"2.0\"\n",
                    "1.0"},
        VersionCase{"LongerKeyCounts", "CLIENT_VERSION_OLD = \"0.9\"\nCLIENT_VERSION = \"1.0\"\n",
                    "0.9"},
        VersionCase{"KeyNotAtLineStart", "X_CLIENT_VERSION = \"1.0\"\n", std::nullopt},
        VersionCase{"KeyInOtherCase", "client_version = \"1.0\"\n", std::nullopt},
        VersionCase{"NoVersionLine", "print('hello')\n", std::nullopt},
        VersionCase{"EmptyFile", "", std::nullopt},
        VersionCase{"CrLfLines", "import os\r\nCLIENT_VERSION = \"1.2.3\"\r\nx = 1\r\n", "1.2.3"},
        VersionCase{"LastLineWithoutLineFeed", "x = 1\nCLIENT_VERSION = \"1.2.3\"", "1.2.3"},
        VersionCase{"Utf16File", kUtf16Script, std::nullopt},
        VersionCase{"InvalidUtf8AfterTheLine", "CLIENT_VERSION = \"1.0\"\n# \xC0\xAF\n",
                    std::nullopt},
        VersionCase{"BomStaysOnTheFirstLine",
                    "\xEF\xBB\xBF"
                    "CLIENT_VERSION = \"1.0\"\n",
                    std::nullopt},
        VersionCase{"BomAheadOfAnotherLine", "\xEF\xBB\xBF# node\nCLIENT_VERSION = \"1.0\"\n",
                    "1.0"},
        VersionCase{"UnicodeWhiteSpaceTrimmed",
                    "\xE3\x80\x80"
                    "CLIENT_VERSION\xC2\xA0=\xE2\x80\x83\"1.4\"\xE2\x80\xA8\n",
                    "1.4"},
        VersionCase{"NonBreakingSpaceInsideQuotes", "CLIENT_VERSION = \"1.4\xC2\xA0\"\n",
                    std::nullopt}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// The folder exists and the file doesn't: a failed read gives the same std::nullopt as a script
// without a version.
TEST(ClientVersionFile, MissingScriptGivesNoVersion) {
  test::TempFolder folder;
  EXPECT_EQ(read_client_version(os::system_files(), folder.path() / "absent.py"), std::nullopt);
}

}  // namespace
}  // namespace orvan
