/*
 * Checks the JSON that about_info builds from the publisher key text, the last completed check and
 * the probe sources. Each test makes its own EmptyPc and LastCheck, so a time stored by one can't
 * show up in another. The last test goes on to the written text, where member order matters.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "app/about.hpp"
#include "empty_pc.hpp"

namespace orvan {
namespace {

using test::EmptyPc;

constexpr char kKey[] =
    "aNlvpAjbfGsT5sYK2j4VmJshIOKtPcY5HJfiwPU1WFQx9mZnMF2X5kDfBNAHfhIY3ob7fXN/65RQN2DBdNj58Q==";

TEST(AboutInfo, RightAfterStartUpThereIsNoLastCheckAndThreeRows) {
  EmptyPc pc;
  LastCheck last_check;
  const Json about = about_info(kKey, last_check, pc.sources());
  EXPECT_EQ(about["lastCheck"], nullptr);
  EXPECT_EQ(about["shellVersion"], "0.1.0");
  EXPECT_EQ(about["publisherKey"], kKey);
  ASSERT_EQ(about["apps"].size(), 3u);
  EXPECT_EQ(about["apps"][1]["installed"], false);
  EXPECT_EQ(about["apps"][2]["installed"], false);
}

TEST(AboutInfo, ReportsTheLastCompletedCheck) {
  EmptyPc pc;
  LastCheck last_check;
  // The callback changes the stored number in place; about_info is then expected to report that
  // same number, in the same unit.
  last_check.update([](std::uint64_t& v) noexcept { v = 1'797'292'800'500; });
  EXPECT_EQ(about_info(kKey, last_check, pc.sources())["lastCheck"], 1'797'292'800'500ULL);
}

// One extra character in the hashed text, such as a final line feed, would give another digest.
TEST(AboutInfo, TheFingerprintIsOfTheKeyTextNotOfTheDecodedPoint) {
  EmptyPc pc;
  LastCheck last_check;
  const std::string fingerprint =
      about_info(kKey, last_check, pc.sources())["publisherKeyFingerprint"];
  // sha256 of the 88 ASCII characters (sha256sum of the .pub text without its line feed).
  EXPECT_EQ(fingerprint, "811854f6cba837604e472630d49c7ca391fd5ad6f3d8ce0373a33e74098f75af");
  EXPECT_EQ(about_info(kKey, last_check, pc.sources())["publisherKeyFingerprint"], fingerprint);
}

TEST(AboutInfo, MembersAreWrittenInByteOrderWithTheFixedNote) {
  EmptyPc pc;
  LastCheck last_check;
  const std::string text = write_json(about_info(kKey, last_check, pc.sources())).value();
  const std::string keys[] = {
      "\"apps\":",         "\"lastCheck\":null",           "\"note\":",
      "\"publisherKey\":", "\"publisherKeyFingerprint\":", "\"shellVersion\":\"0.1.0\""};
  // Each search starts where the previous key was found, so a key written too early is missed and
  // fails the test. The closing quote in "publisherKey" keeps it from matching the longer
  // fingerprint name.
  std::size_t at = 0;
  for (const auto& key : keys) {
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in " << text;
    at = found;
  }
  // The dash has to appear as the character itself; written as a JSON escape it would not match.
  EXPECT_NE(text.find("\"note\":\"Updates are publisher-signed and verified on this PC before "
                      "anything runs. Installers always open their own setup window \u2014 the "
                      "shell never installs silently.\""),
            std::string::npos);
}

}  // namespace
}  // namespace orvan
