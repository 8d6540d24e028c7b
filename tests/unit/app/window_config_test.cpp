/*
 * Pins the fixed parts of the window configuration: identifier, sizes, content security policy,
 * page files and icon. Each test asks window_config() afresh and compares with literal values, so
 * an intended change to the configuration has to be made here as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/config.hpp"
#include "app/startup.hpp"

namespace orvan {
namespace {

TEST(WindowConfig, TheOneWindowIsMainAtItsFixedSizes) {
  const shell::ShellConfig config = window_config();
  EXPECT_EQ(config.identifier, "app.orvan.shell");
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(config.window.title, "Orvan Shell");
  EXPECT_EQ(config.window.page, "index.html");
  EXPECT_EQ(config.window.width, 1080);
  EXPECT_EQ(config.window.height, 760);
  EXPECT_EQ(config.window.min_width, 360);
  EXPECT_EQ(config.window.min_height, 520);
  EXPECT_TRUE(config.window.resizable);
}

TEST(WindowConfig, ThePolicyHasItsFiveDirectivesInOrder) {
  // The adjacent literals join into one string, so the order of the directives and the single
  // spaces between them are part of the comparison.
  EXPECT_EQ(window_config().content_security_policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "connect-src ipc:; media-src 'none'");
}

TEST(WindowConfig, ThePageAndTheWindowIconAreCompiledIn) {
  const shell::ShellConfig config = window_config();
  for (const char* name : {"index.html", "style.css", "app.js"}) {
    bool found = false;
    // A file counts only with a matching name and some content, so an empty embedded file fails
    // like an absent one.
    for (const auto& file : config.page_files)
      found = found || (file.name == name && !file.bytes.empty());
    EXPECT_TRUE(found) << name;
  }
  // A PNG, read by its signature.
  EXPECT_TRUE(config.window_icon_png.starts_with("\x89PNG\r\n\x1a\n"));
}

}  // namespace
}  // namespace orvan
