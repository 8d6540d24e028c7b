// The page as the program carries it: the files of ui/ byte for byte, except
// that app.js names this build's release origin.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/config.hpp"
#include "app/startup.hpp"
#include "build_config.hpp"

namespace orvan {
namespace {

// Reads in binary, so line endings stay as they are on disk. A file that can't be opened gives an
// empty string rather than an error, which is why the first test asserts that the source isn't
// empty before comparing.
std::string source_file(const std::string& name) {
  std::ifstream in(std::string(ORVAN_SOURCE_ROOT) + "/ui/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string embedded_file(const std::string& name) {
  for (const auto& file : window_config().page_files)
    if (file.name == name) return std::string(file.bytes);
  // An unknown name gives this text, so a page file that was left out shows up as a readable
  // difference in the comparison.
  return "(not embedded)";
}

TEST(EmbeddedPage, DocumentAndStyleAreTheSourceFiles) {
  for (const char* name : {"index.html", "style.css"}) {
    const std::string source = source_file(name);
    ASSERT_FALSE(source.empty()) << name;
    EXPECT_EQ(embedded_file(name), source) << name;
  }
}

TEST(EmbeddedPage, TheScriptLinksToThisBuildsReleaseOrigin) {
  const std::string placeholder = "@ORVAN_RELEASE_ORIGIN@";
  std::string expected = source_file("app.js");
  const auto at = expected.find(placeholder);
  ASSERT_NE(at, std::string::npos);
  // Replaces just the first placeholder, so the search after it fails if the script holds a second
  // one.
  expected.replace(at, placeholder.size(), build::kReleaseOrigin);
  ASSERT_EQ(expected.find(placeholder), std::string::npos)
      << "the origin has one place in the script";

  const std::string embedded = embedded_file("app.js");
  EXPECT_EQ(embedded, expected);
  EXPECT_NE(embedded.find(std::string("const RELEASE_ORIGIN = '") + build::kReleaseOrigin + "';"),
            std::string::npos);
}

}  // namespace
}  // namespace orvan
