// Which embedded file a page request gets, and with which content type.
#include <gtest/gtest.h>

#include "shell/mime_types.hpp"
#include "shell/page_routes.hpp"

namespace orvan::shell {
namespace {

// Checks how an address is matched to an embedded file under each of the two page origins. A table
// sends requests through answer_page_request over four small files and compares the whole answer.
// The tests after it cover is_app_uri, which tells whether an address belongs to an origin,
// app_uri, which builds an address from a prefix and a file name, and mime_type_for. The prefix is
// an argument each time, so the same address can be served under one and refused under the other.
const EmbeddedFile kRoutedFiles[] = {
    {"index.html", "<!doctype html>"},
    {"style.css", "body{}"},
    {"app.js", "'use strict';"},
    {"128x128.png", "\x89PNG"},
};

struct RequestCase {
  std::string_view prefix;  // the port's page origin
  const char* uri;
  int status;
  std::string_view content_type;
  std::string_view body;
};

// Prints the prefix too, because the same address appears in the table under both origins with
// different answers.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.uri << " under " << c.prefix; }

class PageRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(PageRequest, ServesOnlyTheAppsOwnFilesByExactName) {
  const RequestCase& c = GetParam();
  const PageResponse response = answer_page_request(kRoutedFiles, c.prefix, c.uri);
  // A refusal is compared as fully as a hit: status 404, type text/plain and the body "not found".
  EXPECT_EQ(response.status, c.status);
  EXPECT_EQ(response.content_type, c.content_type);
  EXPECT_EQ(response.body, c.body);
}

// A query or fragment is dropped before the lookup, so app.js?v=2 gets app.js. Names match by
// exact case, and an empty name is not turned into index.html. The hosted rows alter one part of
// the origin at a time. In the row with @, a URL parser takes the text before the @ as user
// information and evil as the host, so looking for the right host name at the start is not enough.
INSTANTIATE_TEST_SUITE_P(
    Requests, PageRequest,
    testing::Values(
        RequestCase{kAppPagePrefix, "orvan://app/index.html", 200, "text/html", "<!doctype html>"},
        RequestCase{kAppPagePrefix, "orvan://app/style.css", 200, "text/css", "body{}"},
        RequestCase{kAppPagePrefix, "orvan://app/app.js", 200, "text/javascript", "'use strict';"},
        RequestCase{kAppPagePrefix, "orvan://app/128x128.png", 200, "image/png", "\x89PNG"},
        RequestCase{kAppPagePrefix, "orvan://app/app.js?v=2", 200, "text/javascript",
                    "'use strict';"},
        RequestCase{kAppPagePrefix, "orvan://app/index.html#top", 200, "text/html",
                    "<!doctype html>"},
        RequestCase{kAppPagePrefix, "orvan://app/missing.js", 404, "text/plain", "not found"},
        RequestCase{kAppPagePrefix, "orvan://app/INDEX.HTML", 404, "text/plain", "not found"},
        RequestCase{kAppPagePrefix, "orvan://app/", 404, "text/plain", "not found"},
        RequestCase{kAppPagePrefix, "orvan://app/sub/index.html", 404, "text/plain", "not found"},
        RequestCase{kAppPagePrefix, "orvan://other/index.html", 404, "text/plain", "not found"},
        RequestCase{kAppPagePrefix, "http://app/index.html", 404, "text/plain", "not found"},
                    // The hosted origin: only its exact scheme, host and port.
        RequestCase{kHostedPagePrefix, "https://app.orvan.example/index.html", 200, "text/html",
                    "<!doctype html>"},
        RequestCase{kHostedPagePrefix, "https://app.orvan.example/app.js?v=2", 200,
                    "text/javascript", "'use strict';"},
        RequestCase{kHostedPagePrefix, "https://app.orvan.example/missing.js", 404, "text/plain",
                    "not found"},
        RequestCase{kHostedPagePrefix, "https://app.orvan.example/", 404, "text/plain",
                    "not found"},
        RequestCase{kHostedPagePrefix, "https://app.orvan.example.evil/index.html", 404,
                    "text/plain", "not found"},
        RequestCase{kHostedPagePrefix, "https://app.orvan.example:444/index.html", 404,
                    "text/plain", "not found"},
        RequestCase{kHostedPagePrefix, "http://app.orvan.example/index.html", 404, "text/plain",
                    "not found"},
        RequestCase{kHostedPagePrefix, "https://app.orvan.example@evil/index.html", 404,
                    "text/plain", "not found"},
                    // Each port serves its own origin only.
        RequestCase{kHostedPagePrefix, "orvan://app/index.html", 404, "text/plain", "not found"},
        RequestCase{kAppPagePrefix, "https://app.orvan.example/index.html", 404, "text/plain",
                    "not found"}));

TEST(AppUri, OnlyTheAppOriginCounts) {
  EXPECT_EQ(app_uri(kAppPagePrefix, "index.html"), "orvan://app/index.html");
  EXPECT_TRUE(is_app_uri(kAppPagePrefix, "orvan://app/index.html"));
  EXPECT_FALSE(is_app_uri(kAppPagePrefix, "orvan://app.evil/index.html"));
  EXPECT_FALSE(is_app_uri(kAppPagePrefix, "orvan://application/"));
  // The origin counts just at the very start: here it stands inside the data of another scheme.
  EXPECT_FALSE(is_app_uri(kAppPagePrefix, "data:text/html,orvan://app/"));
  EXPECT_FALSE(is_app_uri(kAppPagePrefix, "about:blank"));
  EXPECT_FALSE(is_app_uri(kAppPagePrefix, "http://127.0.0.1/"));
}

TEST(AppUri, EachPrefixAcceptsOnlyItsOwnOrigin) {
  struct Case {
    std::string_view prefix;
    std::string_view uri;
    bool app_page;
  };
  // The bare origin with nothing after the slash is an app address here, although
  // answer_page_request gives 404 for it: one function judges the origin, the other looks for a
  // file. The empty prefix needs a rule of its own, since any text starts with an empty one and a
  // plain prefix comparison would accept it.
  const Case cases[] = {
      {kHostedPagePrefix, "https://app.orvan.example/index.html", true},
      {kHostedPagePrefix, "https://app.orvan.example/", true},
      {kHostedPagePrefix, "https://app.orvan.example.evil/index.html", false},
      {kHostedPagePrefix, "https://app.orvan.example:444/index.html", false},
      {kHostedPagePrefix, "https://app.orvan.example@evil.example/", false},
      {kHostedPagePrefix, "http://app.orvan.example/index.html", false},
      {kHostedPagePrefix, "https://app.orvan.exampl/index.html", false},
      {kHostedPagePrefix, "https://evil.example/https://app.orvan.example/", false},
      {kHostedPagePrefix, "about:blank", false},
      {kHostedPagePrefix, "orvan://app/index.html", false},
      {kAppPagePrefix, "https://app.orvan.example/index.html", false},
      {"", "orvan://app/index.html", false},  // no origin accepts nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_app_uri(c.prefix, c.uri), c.app_page) << c.uri << " under " << c.prefix;
  // The hosted prefix and the file name are joined with a single slash between them.
  EXPECT_EQ(app_uri(kHostedPagePrefix, "index.html"), "https://app.orvan.example/index.html");
}

TEST(MimeTypes, ByExtensionIgnoringCase) {
  EXPECT_EQ(mime_type_for("index.html"), "text/html");
  // Case is ignored for the extension, unlike in the lookup of the file name, where INDEX.HTML is
  // not found.
  EXPECT_EQ(mime_type_for("STYLE.CSS"), "text/css");
  // The part after the last dot decides: js, not b.js.
  EXPECT_EQ(mime_type_for("a.b.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("icon.ico"), "image/x-icon");
  EXPECT_EQ(mime_type_for("data.json"), "application/json");
  EXPECT_EQ(mime_type_for("image.svg"), "image/svg+xml");
  // With no extension there is nothing to look up, so the general binary type is the answer.
  EXPECT_EQ(mime_type_for("README"), "application/octet-stream");
  // The last extension, gz, has no type of its own here, so it gets the same fallback as a name
  // without a dot.
  EXPECT_EQ(mime_type_for("archive.tar.gz"), "application/octet-stream");
}

}  // namespace
}  // namespace orvan::shell
