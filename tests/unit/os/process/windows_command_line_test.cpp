// The Windows command-line builder, checked by reading each line back with
// the splitting rules Windows programs apply to their command line (under
// both readings of a doubled quote).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "os/process/process.hpp"
#include "support/windows_argv.hpp"

namespace orvan::os {
namespace {

using test::DoubledQuote;
using test::split_windows_command_line;

// One command line with the words it must split into under each reading of a doubled quote. The
// two lists are the same except in the doubled_quote_inside_quotes row, where `a"b"" c d` is the
// single word `ab" c d` if quoting goes on, but `ab"`, `c` and `d` if it ends there.
struct SplitCase {
  // Doubles as the test name's suffix, so it has to be unique in its table and made of letters,
  // digits and underscores, as GoogleTest requires.
  const char* label;
  std::string line;
  std::vector<std::string> stays_quoted;
  std::vector<std::string> ends_quoting;
};
// GoogleTest finds this by argument-dependent lookup and prints the label in place of the object's
// raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

class WindowsSplitter : public ::testing::TestWithParam<SplitCase> {};

// The reader the builder is checked against, on the examples Windows' own
// documentation gives for its rules.
TEST_P(WindowsSplitter, ReadsTheDocumentedExamples) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(split_windows_command_line(c.line, DoubledQuote::stays_quoted), c.stays_quoted);
  EXPECT_EQ(split_windows_command_line(c.line, DoubledQuote::ends_quoting), c.ends_quoting);
}

using Words = std::vector<std::string>;
// The backslash rows turn on whether the run before a quote is odd or even. Three backslashes and
// a quote give one backslash and a literal quote, while four give two backslashes and the quote
// opens quoting. Backslashes with no quote after them, as in `a\\\b`, stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsSplitter,
    ::testing::Values(
        SplitCase{"quoted_word", R"(p "abc" d e)", Words{"p", "abc", "d", "e"},
                  Words{"p", "abc", "d", "e"}},
        SplitCase{"backslashes_literal_and_embedded_quotes", R"(p a\\\b d"e f"g h)",
                  Words{"p", R"(a\\\b)", "de fg", "h"}, Words{"p", R"(a\\\b)", "de fg", "h"}},
        SplitCase{"odd_backslashes_escape_the_quote", R"(p a\\\"b c d)",
                  Words{"p", R"(a\"b)", "c", "d"}, Words{"p", R"(a\"b)", "c", "d"}},
        SplitCase{"even_backslashes_then_quoting", R"(p a\\\\"b c" d e)",
                  Words{"p", R"(a\\b c)", "d", "e"}, Words{"p", R"(a\\b c)", "d", "e"}},
        SplitCase{"doubled_quote_inside_quotes", R"(p a"b"" c d)", Words{"p", R"(ab" c d)"},
                  Words{"p", R"(ab")", "c", "d"}},
        SplitCase{"unclosed_quote_runs_to_the_end", "p \"a b", Words{"p", "a b"},
                  Words{"p", "a b"}},
        SplitCase{"quoted_program_keeps_backslashes", R"("C:\A B\x.exe" y)",
                  Words{R"(C:\A B\x.exe)", "y"}, Words{R"(C:\A B\x.exe)", "y"}},
        SplitCase{"tabs_separate", "p\ta\t\tb", Words{"p", "a", "b"}, Words{"p", "a", "b"}}),
    [](const auto& info) { return std::string(info.param.label); });

// A program and its arguments with the exact line they must produce. An Argument built with `true`
// is quoted even when nothing in its text calls for it.
struct LineCase {
  const char* label;
  std::string program;
  std::vector<Argument> arguments;
  std::string expected;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class WindowsCommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(WindowsCommandLine, IsBuiltByTheRulesAndReadsBackAsGiven) {
  const LineCase& c = GetParam();
  const std::string line = windows_command_line(c.program, c.arguments);
  // The exact text is compared as well, because several spellings read back alike: needless quotes
  // around a plain argument would pass the two splits below.
  EXPECT_EQ(line, c.expected);
  // The program is the first word of the line, so it leads the words expected back, followed by
  // the unquoted text of each argument.
  std::vector<std::string> expected_words{c.program};
  for (const Argument& argument : c.arguments) expected_words.push_back(argument.text);
  EXPECT_EQ(split_windows_command_line(line, DoubledQuote::stays_quoted), expected_words);
  EXPECT_EQ(split_windows_command_line(line, DoubledQuote::ends_quoting), expected_words);
}

// Holds no blank, so the quotes expected around it in its row come from the always-quoted flag
// alone.
const std::string kNodeScript =
    R"(C:\Users\Ann\AppData\Local\app.orvan.shell\updates\OrvanNessikNodeSetup.cmd)";

// In `a\\"b` the two backslashes are doubled and one more escapes the quote, which makes five. In
// `a b\` the last backslash is doubled, or it would escape the closing quote. An empty argument
// has to appear as `""` or it would vanish, and `start` would then take the quoted script path for
// its window title.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsCommandLine,
    ::testing::Values(
        LineCase{"program_alone_is_quoted", R"(C:\Stage\setup.exe)", {}, R"("C:\Stage\setup.exe")"},
        LineCase{
            "program_with_space", R"(C:\Program Files\a.exe)", {}, R"("C:\Program Files\a.exe")"},
        LineCase{"plain_arguments", "cmd", {"/C", "start"}, R"("cmd" /C start)"},
        LineCase{"empty_argument", "cmd", {"/C", "start", "", "x"}, R"("cmd" /C start "" x)"},
        LineCase{"space_is_quoted", "p", {"a b"}, R"("p" "a b")"},
        LineCase{"tab_is_quoted", "p", {"a\tb"}, "\"p\" \"a\tb\""},
        LineCase{"inner_quote", "p", {R"(a"b)"}, R"("p" a\"b)"},
        LineCase{"backslashes_before_quote", "p", {R"(a\\"b)"}, R"("p" a\\\\\"b)"},
        LineCase{"backslashes_alone_stay", "p", {R"(a\\b\)"}, R"("p" a\\b\)"},
        LineCase{"trailing_backslash_in_quotes", "p", {R"(a b\)"}, R"("p" "a b\\")"},
        LineCase{"quoted_with_inner_quote", "p", {R"(say "hi" now)"}, R"("p" "say \"hi\" now")"},
        LineCase{
            "always_quoted_without_blank", "p", {Argument("x&y^z|w", true)}, R"("p" "x&y^z|w")"},
        LineCase{"always_quoted_empty", "p", {Argument("", true)}, R"("p" "")"},
        LineCase{"node_setup_script",
                 "cmd",
                 {"/C", "start", "", Argument(kNodeScript, true)},
                 R"("cmd" /C start "" ")" + kNodeScript + "\""},
        LineCase{
            "node_script_with_space_and_specials",
            "cmd",
            {"/C", "start", "", Argument(R"(C:\Users\Ann & Co^\x\OrvanNessikNodeSetup.cmd)", true)},
            R"("cmd" /C start "" "C:\Users\Ann & Co^\x\OrvanNessikNodeSetup.cmd")"}),
    [](const auto& info) { return std::string(info.param.label); });

// `folders` is the search order and `files` plays the disk. No value in `expected` means that the
// search must find nothing.
struct SearchCase {
  const char* label;
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> files;
  std::optional<std::filesystem::path> expected;
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.label; }

class ProgramSearch : public ::testing::TestWithParam<SearchCase> {};

// The table writes absolute paths from "/"; here they start at this system's
// root ("C:\" on Windows), so that they are absolute on both.
std::filesystem::path on_this_system(const std::filesystem::path& path) {
  // The generic form has forward slashes on each system, so one test for a leading '/' is enough.
  const std::string text = path.generic_string();
  // Empty and relative paths pass through unchanged, which current_folder_never depends on.
  if (!text.starts_with('/')) return path;
  // The leading slash is dropped because appending a rooted path would discard the root directory
  // on the left. With a current folder on C:, "/own/cmd.exe" becomes "C:\own\cmd.exe".
  return std::filesystem::current_path().root_path() /
         std::filesystem::path(text.substr(1)).make_preferred();
}

// Keeps the order, which for the folders is the order of the search.
std::vector<std::filesystem::path> on_this_system(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> result;
  result.reserve(paths.size());
  for (const auto& path : paths) result.push_back(on_this_system(path));
  return result;
}

TEST_P(ProgramSearch, TakesTheFirstAbsoluteFolderThatHoldsTheFile) {
  const SearchCase& c = GetParam();
  const auto files = on_this_system(c.files);
  // Answers from the row's list, so no file has to exist and the machine's own cmd.exe can't
  // affect the result.
  const auto is_file = [&files](const std::filesystem::path& path) {
    return std::find(files.begin(), files.end(), path) != files.end();
  };
  std::optional<std::filesystem::path> expected;
  if (c.expected) expected = on_this_system(*c.expected);
  EXPECT_EQ(search_program("cmd.exe", on_this_system(c.folders), is_file), expected);
}

// In current_folder_never the files do exist at the relative places, so a search that tried "",
// "." or "bin" would find one. The one absolute folder, "/p", holds nothing, hence no result. In
// first_folder_wins both "/own" and "/sys" hold the file, and order decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramSearch,
    ::testing::Values(SearchCase{"first_folder_wins",
                                 {"/own", "/sys", "/win"},
                                 {"/own/cmd.exe", "/sys/cmd.exe"},
                                 std::filesystem::path("/own/cmd.exe")},
                      SearchCase{"later_folder",
                                 {"/own", "/sys", "/win", "/p1"},
                                 {"/p1/cmd.exe"},
                                 std::filesystem::path("/p1/cmd.exe")},
                      SearchCase{"current_folder_never",
                                 {"", ".", "bin", "/p"},
                                 {"cmd.exe", "./cmd.exe", "bin/cmd.exe"},
                                 std::nullopt},
                      SearchCase{"nowhere", {"/own", "/sys"}, {"/other/cmd.exe"}, std::nullopt},
                      SearchCase{"no_folders", {}, {"/own/cmd.exe"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// Parts number one more than separators: three semicolons in "/a;/b;;c" give four parts, the third
// empty, and an empty text gives one empty part. Dropping empty folders is left to search_program.
TEST(SearchPath, SplitsOnTheSeparatorKeepingEmptyParts) {
  using Paths = std::vector<std::filesystem::path>;
  EXPECT_EQ(split_search_path("/a;/b;;c", ';'), (Paths{"/a", "/b", "", "c"}));
  EXPECT_EQ(split_search_path("", ':'), (Paths{""}));
  EXPECT_EQ(split_search_path("/usr/bin:/bin", ':'), (Paths{"/usr/bin", "/bin"}));
}

}  // namespace
}  // namespace orvan::os
