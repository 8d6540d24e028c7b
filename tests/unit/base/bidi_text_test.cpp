/*
 * Checks that with_bidi_closed appends the closing controls a text lacks and leaves its own bytes
 * unchanged. Each case pairs a text with the exact bytes expected back, covering embeddings,
 * overrides, isolates, stray closers, paragraph ends and a cut-off UTF-8 sequence.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/bidi_text.hpp"

namespace orvan {
namespace {

// The controls, in UTF-8.
const std::string LRE = "\xE2\x80\xAA", RLE = "\xE2\x80\xAB", PDF = "\xE2\x80\xAC",
                  LRO = "\xE2\x80\xAD", RLO = "\xE2\x80\xAE", LRI = "\xE2\x81\xA6",
                  RLI = "\xE2\x81\xA7", FSI = "\xE2\x81\xA8", PDI = "\xE2\x81\xA9";

struct BidiCase {
  const char* name;
  std::string text;
  std::string closed;
};

// GoogleTest finds this through the argument's type and prints the case by name, which keeps the
// direction controls out of the test output.
void PrintTo(const BidiCase& c, std::ostream* os) { *os << c.name; }

class WithBidiClosed : public ::testing::TestWithParam<BidiCase> {};

TEST_P(WithBidiClosed, ClosesWhatTheTextLeavesOpen) {
  EXPECT_EQ(with_bidi_closed(GetParam().text), GetParam().closed);
}

// Closers come innermost first: RLI then RLO needs PDF, then PDI. In RLO RLI RLE PDI the PDI ends
// both RLE and RLI, so one PDF for RLO remains. A paragraph end closes everything before it, so
// nothing is added for those.
INSTANTIATE_TEST_SUITE_P(
    Texts, WithBidiClosed,
    ::testing::Values(
        BidiCase{"Plain", "1.3.0", "1.3.0"}, BidiCase{"Empty", "", ""},
        BidiCase{"RightToLeftLettersAlone", "1.0\xD7\x90\xD7\x91", "1.0\xD7\x90\xD7\x91"},
        BidiCase{"Override", "1.3.0" + RLO, "1.3.0" + RLO + PDF},
        BidiCase{"EveryEmbedding", LRE + RLE + LRO + RLO,
                 LRE + RLE + LRO + RLO + PDF + PDF + PDF + PDF},
        BidiCase{"AlreadyClosed", RLO + "a" + PDF + RLI + "b" + PDI,
                 RLO + "a" + PDF + RLI + "b" + PDI},
        BidiCase{"EveryIsolate", LRI + RLI + FSI, LRI + RLI + FSI + PDI + PDI + PDI},
        BidiCase{"InnermostFirst", RLI + RLO, RLI + RLO + PDF + PDI},
        BidiCase{"PdiClosesTheEmbeddingsInsideItsIsolate", RLO + RLI + RLE + PDI,
                 RLO + RLI + RLE + PDI + PDF},
        BidiCase{"PdfDoesNotReachOutOfAnIsolate", RLO + RLI + PDF, RLO + RLI + PDF + PDI + PDF},
        BidiCase{"StrayPopsCloseNothing", PDF + PDI + "x", PDF + PDI + "x"},
        BidiCase{"AStrayPdiDoesNotCloseAnEmbedding", RLO + PDI, RLO + PDI + PDF},
        BidiCase{"ALineFeedEndsTheParagraph", RLO + "\n" + "x", RLO + "\nx"},
        BidiCase{"AParagraphSeparatorEndsIt", RLO + "\xE2\x80\xA9" + RLI,
                 RLO + "\xE2\x80\xA9" + RLI + PDI},
        BidiCase{"NextLineEndsIt", RLE + "\xC2\x85", RLE + "\xC2\x85"},
        BidiCase{"ALoneLeadByteAtTheEnd", RLO + "\xE2\x80", RLO + "\xE2\x80" + PDF}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvan
