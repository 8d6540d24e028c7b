// Which embedded file a page request gets, and with which content type.
#include <gtest/gtest.h>

#include "shell/mime_types.hpp"
#include "shell/page_routes.hpp"

namespace orvan::shell {
namespace {

const EmbeddedFile kRoutedFiles[] = {
    {"index.html", "<!doctype html>"},
    {"style.css", "body{}"},
    {"app.js", "'use strict';"},
    {"128x128.png", "\x89PNG"},
};

struct RequestCase {
  const char* uri;
  int status;
  std::string_view content_type;
  std::string_view body;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.uri; }

class PageRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(PageRequest, ServesOnlyTheAppsOwnFilesByExactName) {
  const RequestCase& c = GetParam();
  const PageResponse response = answer_page_request(kRoutedFiles, c.uri);
  EXPECT_EQ(response.status, c.status);
  EXPECT_EQ(response.content_type, c.content_type);
  EXPECT_EQ(response.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PageRequest,
    testing::Values(RequestCase{"orvan://app/index.html", 200, "text/html", "<!doctype html>"},
                    RequestCase{"orvan://app/style.css", 200, "text/css", "body{}"},
                    RequestCase{"orvan://app/app.js", 200, "text/javascript", "'use strict';"},
                    RequestCase{"orvan://app/128x128.png", 200, "image/png", "\x89PNG"},
                    RequestCase{"orvan://app/app.js?v=2", 200, "text/javascript", "'use strict';"},
                    RequestCase{"orvan://app/index.html#top", 200, "text/html", "<!doctype html>"},
                    RequestCase{"orvan://app/missing.js", 404, "text/plain", "not found"},
                    RequestCase{"orvan://app/INDEX.HTML", 404, "text/plain", "not found"},
                    RequestCase{"orvan://app/", 404, "text/plain", "not found"},
                    RequestCase{"orvan://app/sub/index.html", 404, "text/plain", "not found"},
                    RequestCase{"orvan://other/index.html", 404, "text/plain", "not found"},
                    RequestCase{"http://app/index.html", 404, "text/plain", "not found"}));

TEST(AppUri, OnlyTheAppOriginCounts) {
  EXPECT_EQ(app_uri("index.html"), "orvan://app/index.html");
  EXPECT_TRUE(is_app_uri("orvan://app/index.html"));
  EXPECT_FALSE(is_app_uri("orvan://app.evil/index.html"));
  EXPECT_FALSE(is_app_uri("orvan://application/"));
  EXPECT_FALSE(is_app_uri("data:text/html,orvan://app/"));
  EXPECT_FALSE(is_app_uri("about:blank"));
  EXPECT_FALSE(is_app_uri("http://127.0.0.1/"));
}

TEST(MimeTypes, ByExtensionIgnoringCase) {
  EXPECT_EQ(mime_type_for("index.html"), "text/html");
  EXPECT_EQ(mime_type_for("STYLE.CSS"), "text/css");
  EXPECT_EQ(mime_type_for("a.b.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("icon.ico"), "image/x-icon");
  EXPECT_EQ(mime_type_for("data.json"), "application/json");
  EXPECT_EQ(mime_type_for("image.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("README"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("archive.tar.gz"), "application/octet-stream");
}

}  // namespace
}  // namespace orvan::shell
