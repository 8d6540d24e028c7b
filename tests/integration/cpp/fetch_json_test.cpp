// The HTTPS client and fetch_json against the local release service on
// loopback: real TLS, real certificate checks, misbehaving servers. Time limits
// are shortened through the client's parameters; no assertion is on timing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>  // getpid

#include "app/config.hpp"
#include "release/client.hpp"
#include "release_service.hpp"
#include "test_platform.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using itest::ReleaseService;
using itest::ReleaseServiceOptions;

// The silent routes wait 30 seconds, so with these limits the client gives up long before the
// server does.
constexpr HttpLimits kShortLimits{.connect = std::chrono::seconds(2),
                                  .total = std::chrono::seconds(3)};
// Longer than kShortLimits.total, so the body is still coming when time runs out.
constexpr char kTrickle[] = "/_fault/trickle?seconds=8";

// The adjacent literals join into one JSON text. Key and signature are dummies, which is enough
// here because fetch_json parses the document and leaves the signature unchecked.
const char kManifest[] =
    R"({"schema":"orvan-download-release/1","params":{"id":"orvan-shell-windows","name":"Orvan Shell",)"
    R"("platform":"windows","version":"0.2.0","file":"OrvanShellSetup.exe",)"
    R"("sha256":"0000000000000000000000000000000000000000000000000000000000000000","bytes":1234},)"
    R"("signature":{"alg":"ECDSA-P256-SHA256","publicKey":"k","value":"v"}})";

// Takes the text of a PEM file and not its path, and varies nothing but the roots. A test that
// passes another file therefore differs from test_config() in whom the client trusts and in
// nothing else.
os::HttpSettings config_with_roots(const std::string& roots_file) {
  return agent_config(kShellVersion, itest::read_text_file(itest::tls_fixture(roots_file)),
                      kShortLimits);
}

os::HttpSettings test_config() { return config_with_roots("test-root-ca.pem"); }

// A served folder with a realistic layout, removed when the suite ends.
class ServedFolder {
 public:
  // The path depends on the process id alone, so two of these must not be alive at once: the
  // second would wipe the first one's files, and whichever is destroyed first would delete the
  // folder under the other.
  ServedFolder()
      : root_(fs::temp_directory_path() / ("orvan-fetch-json-" + std::to_string(getpid()))) {
    fs::remove_all(root_);
    write("downloads/orvan-shell/release.json", kManifest);
    // A key given twice, to pin which of the two values the parser keeps.
    write("downloads/dup.json", R"({"v":1,"v":2})");
    write("v1/kestrin/downloads", R"({"items":[]})");
  }
  ~ServedFolder() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  void write(const std::string& relative, std::string_view text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path root_;
};

// One folder and one well-behaved service for the whole program.
class ServiceTest : public ::testing::Test {
 protected:
  // gtest calls this once for each suite that uses the fixture, including the suites named through
  // an alias. The files must be in place before the service starts on them.
  static void SetUpTestSuite() {
    folder_ = new ServedFolder();
    service_ = new ReleaseService(ReleaseServiceOptions{.root = folder_->root()});
  }
  static void TearDownTestSuite() {
    // The service is stopped before its folder is removed. Clearing the pointers leaves nothing
    // dangling for the next suite that sets them up.
    delete service_;
    delete folder_;
    service_ = nullptr;
    folder_ = nullptr;
  }
  // If the service isn't running, the fatal failure skips the test body. That matters here, since
  // many cases expect "offline" and would otherwise pass for the wrong reason.
  void SetUp() override { ASSERT_TRUE(service_->running()) << service_->error(); }

  static std::string url(std::string_view path) { return service_->url(path); }

  static inline ServedFolder* folder_ = nullptr;
  static inline ReleaseService* service_ = nullptr;
};

// ---- fetch_json against the well-behaved service and its fault routes -----

struct FetchCase {
  std::string name;
  std::string path;
  // Exactly one of json and error is set, by building cases through value() and error() below. The
  // test takes its branch from json and compares parsed values, so spacing in the text has no
  // effect.
  std::optional<std::string> json;   // the expected value, as JSON text
  std::optional<std::string> error;  // or the expected error text
};

std::ostream& operator<<(std::ostream& out, const FetchCase& c) { return out << c.name; }

FetchCase value(std::string name, std::string path, std::string json) {
  return {std::move(name), std::move(path), std::move(json), std::nullopt};
}
FetchCase error(std::string name, std::string path, std::string text) {
  return {std::move(name), std::move(path), std::nullopt, std::move(text)};
}

const std::string kNotJsonText(kNotJson);
// The document behind several well-formed routes: followed by white space, sent in chunks, or
// ended by closing the session. The same value is expected however the body was framed.
const std::string kSample = R"({"schema":"sample","value":1})";

class FetchJsonCase : public ServiceTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(FetchJsonCase, GivesTheValueOrTheErrorText) {
  const FetchCase& c = GetParam();
  const Result<Json> result = fetch_json(test_config(), url(c.path));
  if (c.json) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, Json::parse(*c.json));
  } else {
    // The streamed text is evaluated only on failure, when there really is a value to print.
    ASSERT_FALSE(result.has_value()) << result->dump();
    ASSERT_TRUE(c.error.has_value());
    EXPECT_EQ(result.error(), *c.error);
  }
}

// The cases fall into three groups. A status of 400 or more gives "kestrin answered HTTP" with the
// number, whatever the body. Below 400 the body is parsed as it stands, so 302 and 399 give a
// value when they carry JSON, and 204 with no body is not JSON. A body that breaks off after the
// headers is also reported as not JSON, while a server that sends no usable status line or header
// counts as "offline".
INSTANTIATE_TEST_SUITE_P(
    Answers, FetchJsonCase,
    ::testing::Values(
        value("manifest", "/downloads/orvan-shell/release.json", kManifest),
        value("last_duplicate_key_wins", "/downloads/dup.json", R"({"v":2})"),
        value("file_without_extension", "/v1/kestrin/downloads", R"({"items":[]})"),
        error("missing_file", "/downloads/orvan-shell/nothing.json", "kestrin answered HTTP 404"),
        error("status_404", "/_fault/status/404", "kestrin answered HTTP 404"),
        error("status_500", "/_fault/status/500", "kestrin answered HTTP 500"),
        error("status_400_html", "/_fault/status/400?body=html", "kestrin answered HTTP 400"),
        error("status_204", "/_fault/status/204", kNotJsonText),
        // Not followed: the redirect's own body is the document.
        value("redirect_301_json_body",
              "/_fault/redirect?code=301&to=/downloads/orvan-shell/release.json",
              R"({"redirect":301})"),
        value("redirect_302_json_body",
              "/_fault/redirect?code=302&to=/downloads/orvan-shell/release.json",
              R"({"redirect":302})"),
        error("redirect_302_html_body",
              "/_fault/redirect?code=302&body=html&to=/downloads/orvan-shell/release.json",
              kNotJsonText),
        value("status_399_json_body", "/_fault/status/399", R"({"status":399})"),
        error("html", "/_fault/html", kNotJsonText), error("empty", "/_fault/empty", kNotJsonText),
        error("trailing_garbage", "/_fault/garbage", kNotJsonText),
        value("trailing_white_space", "/_fault/ws", kSample),
        value("bare_string", "/_fault/string", R"("just a string")"),
        value("bare_number", "/_fault/number", "42"),
        value("chunked_body", "/_fault/chunked", kSample),
        itest::ends_unframed_body_at_tls_close()
            ? value("body_ended_by_closing_the_tls_session", "/_fault/unframed", kSample)
            : error("body_ended_by_closing_the_tls_session", "/_fault/unframed", kNotJsonText),
        error("trickled_body", kTrickle, kNotJsonText),
        error("connection_closed_mid_body", "/_fault/close-mid-body", kNotJsonText),
        error("connection_reset_mid_body", "/_fault/reset-mid-body", kNotJsonText),
        error("silent_server", "/_fault/silent?seconds=30", "offline"),
        error("not_http", "/_fault/malformed", "offline"),
        error("malformed_header", "/_fault/malformed?kind=header", "offline")),
    [](const auto& info) { return info.param.name; });

// ---- servers and addresses that give no answer ------------------------------

struct ServerCase {
  std::string name;
  std::string cert;
  // Passed on to the service when it starts, so a case can limit the server's TLS version while
  // keeping a good certificate.
  std::vector<std::string> extra_args;
};

std::ostream& operator<<(std::ostream& out, const ServerCase& c) { return out << c.name; }

class UntrustedServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(UntrustedServer, IsOffline) {
  const ServedFolder folder;
  const ReleaseService service(ReleaseServiceOptions{
      .root = folder.root(), .cert = GetParam().cert, .extra_args = GetParam().extra_args});
  // Checked first so that "offline" below can come only from the client turning the server down,
  // and not from a service that failed to start.
  ASSERT_TRUE(service.running()) << service.error();
  // The same document that FetchJsonCase reads successfully; only the server's certificate or TLS
  // version is different.
  const auto result = fetch_json(test_config(), service.url("/downloads/orvan-shell/release.json"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "offline");
}

INSTANTIATE_TEST_SUITE_P(Certificates, UntrustedServer,
                         ::testing::Values(ServerCase{"other_ca", "other-localhost", {}},
                                           ServerCase{"expired", "expired-localhost", {}},
                                           ServerCase{"wrong_host", "wrong-host", {}},
                                           ServerCase{
                                               "tls_1_1_only", "localhost", {"--tls-max", "1.1"}}),
                         [](const auto& info) { return info.param.name; });

TEST(Unreachable, RefusedPortIsOffline) {
  // Port 1 on loopback: nothing listens there and nothing may.
  const auto result =
      fetch_json(test_config(), "https://localhost:1/downloads/orvan-shell/release.json");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "offline");
}

TEST(Unreachable, UnresolvableHostIsOffline) {
  // The top-level name "invalid" is reserved and never registered, so the lookup fails on a
  // correctly set up network without relying on a real domain.
  const auto result =
      fetch_json(test_config(), "https://nonexistent.invalid/downloads/orvan-shell/release.json");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "offline");
}

// ---- the client's settings ------------------------------------------------------

// Sets environment variables for one test and restores them after.
class ScopedEnvironment {
 public:
  void set(const std::string& name, const std::string& value) {
    // The old value has to be read before it is overwritten. An empty optional records that the
    // variable wasn't set.
    saved_.emplace_back(name, itest::environment_variable(name));
    itest::set_environment_variable(name, value);
  }
  ~ScopedEnvironment() {
    // Undone last to first, so that a name set twice ends at its original value: from A to B to C
    // the list holds A, then B, and going backwards restores B and then A. On Windows this matters
    // for https_proxy and HTTPS_PROXY, which are one variable there.
    for (const auto& [name, value] : std::views::reverse(saved_)) {
      if (value) {
        itest::set_environment_variable(name, *value);
      } else {
        // A variable that was absent is removed again, since an empty one isn't the same to every
        // reader.
        itest::unset_environment_variable(name);
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

using ClientSettings = ServiceTest;

TEST_F(ClientSettings, SendsOnlyHostUserAgentAndAccept) {
  const auto result = fetch_json(test_config(), url("/_fault/echo-headers"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["requestLine"], "GET /_fault/echo-headers HTTP/1.1");
  std::map<std::string, std::string> headers;
  // The service lists the headers as pairs of name and value. A map would swallow a repeated name,
  // which is why the length of the raw list is compared as well at the end.
  for (const auto& pair : (*result)["headers"])
    headers[pair[0].get<std::string>()] = pair[1].get<std::string>();
  std::map<std::string, std::string> expected = {
      {"Host", "localhost:" + std::to_string(service_->port())},
      {"User-Agent", "OrvanShell-Windows/0.1.0"},
      {"Accept", "*/*"},
  };
  EXPECT_EQ(headers, expected);
  EXPECT_EQ((*result)["headers"].size(), expected.size()) << "a header was sent twice";
}

TEST_F(ClientSettings, IgnoresProxyVariables) {
  ScopedEnvironment environment;
  // The proxy address is a port with nothing listening, so a client that heeded any of these
  // variables would fail to connect and the request would come back as "offline".
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    environment.set(name, "http://127.0.0.1:1");
  }
  // A value inherited from the machine could exempt localhost from proxying and let the test pass
  // without proving anything. Naming an unrelated host rules that out.
  environment.set("NO_PROXY", "example.invalid");
  environment.set("no_proxy", "example.invalid");
  const auto result = fetch_json(test_config(), url("/downloads/orvan-shell/release.json"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, Json::parse(kManifest));
}

TEST_F(ClientSettings, TrustsOnlyTheRootsItIsGiven) {
  // The system's own trust store is made to trust the service's CA; the
  // client is given another CA and must not fall back on the system's choice.
  const auto system_trust = itest::trust_system_wide(itest::tls_fixture("test-root-ca.pem"));
  // Without the changed trust store the request would fail anyway and show nothing, so the test
  // stops if the change didn't succeed. The handle is kept in a variable until the test ends.
  ASSERT_NE(system_trust, nullptr);
  const auto result =
      fetch_json(config_with_roots("other-ca.pem"), url("/downloads/orvan-shell/release.json"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "offline");
}

TEST_F(ClientSettings, RefusesPlainHttp) {
  // This is the port of the running service, so something does listen there; the request is
  // refused because of its scheme.
  const std::string plain =
      "http://localhost:" + std::to_string(service_->port()) + "/_fault/number";
  const auto result = fetch_json(test_config(), plain);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "offline");
}

struct CapCase {
  std::uint64_t body_bytes;
  bool accepted;
};

class BodyCap : public ServiceTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(BodyCap, ABodyThatReachesTheCapIsNotJson) {
  // The cap is exclusive. A body of 999 bytes is accepted, but one of exactly 1000 is rejected
  // even though it is complete, because a read that reached the cap can't be told from one that
  // was cut off by it.
  constexpr std::uint64_t cap = 1000;
  const auto [bytes, accepted] = GetParam();
  const auto result =
      fetch_json(test_config(), url("/_fault/big?bytes=" + std::to_string(bytes)), cap);
  if (accepted) {
    ASSERT_TRUE(result.has_value()) << result.error();
    // The route sends one JSON string, whose two quotes count towards the body: 999 bytes on the
    // wire are 997 characters in the value.
    EXPECT_EQ(result->get<std::string>().size(), bytes - 2);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kNotJsonText);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodyCap,
                         ::testing::Values(CapCase{999, true}, CapCase{1000, false},
                                           CapCase{1001, false}, CapCase{20'000'000, false}));

TEST_F(ClientSettings, MadeFetchJsonSharesItsRootsAcrossThreads) {
  const FetchJson fetch = make_fetch_json(test_config());
  std::vector<Result<Json>> results(6);
  std::vector<std::thread> threads;
  threads.reserve(results.size());
  for (auto& result : results) {
    // The loop variable is a reference, so each thread writes straight into its own element and
    // needs no lock. The vector has its full size from the start and doesn't move its elements.
    threads.emplace_back([&] { result = fetch(url("/downloads/orvan-shell/release.json")); });
  }
  // The results may be read only after the joins. The checks therefore run on the main thread,
  // where a fatal assertion can leave the test.
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, Json::parse(kManifest));
  }
}

// ---- what the transport tells a caller that words its own errors ---------------

using HttpTransport = ServiceTest;

// Makes a limit that is the same for every status. The value is captured by copy because the
// returned function outlives this call.
os::BodyLimit read_up_to(std::uint64_t limit) {
  return [limit](long) { return limit; };
}

TEST_F(HttpTransport, StopsReadingAtTheBodyLimit) {
  // With a body of 100 bytes the three limits give 10, 100 and 100 bytes. Stopping at the caller's
  // limit is not a body error, so a caller that needs to notice a cut must compare the size
  // itself.
  for (const std::uint64_t limit : {std::uint64_t{10}, std::uint64_t{100}, std::uint64_t{5000}}) {
    const auto response =
        http_agent(test_config())->get(url("/_fault/big?bytes=100"), read_up_to(limit));
    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body.size(), std::min<std::uint64_t>(limit, 100)) << "limit " << limit;
    EXPECT_FALSE(response->body_error.has_value()) << *response->body_error;
  }
}

TEST_F(HttpTransport, ReadsNoBodyWhenTheLimitForTheStatusIsZero) {
  // The limit is asked for with the status already known, so a caller can skip the body of an
  // error answer. Zero gives an empty body and no error.
  const os::BodyLimit skip_errors = [](long status) -> std::uint64_t {
    return status >= 400 ? 0 : 1000;
  };
  const auto response = http_agent(test_config())->get(url("/_fault/status/404"), skip_errors);
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, "");
  EXPECT_FALSE(response->body_error.has_value());

  // The counter-check: the same route does send a body when the limit allows it, so the empty one
  // above was the work of the limit.
  const auto read = http_agent(test_config())->get(url("/_fault/status/404"), read_up_to(1000));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(read->body, R"({"status":404})");
}

// Clients made from one configuration share its roots and TLS context, yet
// every request opens its own connection and runs a full handshake: the
// service numbers its connections and says whether a session was resumed.
TEST_F(HttpTransport, EveryRequestHasItsOwnConnectionAndNoneResumesASession) {
  const os::HttpSettings config = test_config();
  const auto first_client = http_agent(config);
  const auto second_client = http_agent(config);
  std::vector<Json> seen;
  // The second client is used twice, which covers both a change of client over shared settings and
  // a repeated request on one client.
  for (const os::HttpClient* client :
       {first_client.get(), second_client.get(), second_client.get()}) {
    const auto response = client->get(url("/_fault/connection"), read_up_to(1000));
    ASSERT_TRUE(response.has_value()) << response.error().text();
    seen.push_back(Json::parse(response->body));
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_FALSE(seen[i]["sessionReused"].get<bool>()) << "request " << i;
    if (i > 0) {
      // The number must rise by exactly one, so an extra connection, such as a silent retry, would
      // fail the test just as a reused one would.
      EXPECT_EQ(seen[i]["connection"].get<int>(), seen[i - 1]["connection"].get<int>() + 1) << i;
    }
  }
}

TEST_F(HttpTransport, GivesRedirectsToTheCaller) {
  const auto response =
      http_agent(test_config())
          ->get(url("/_fault/redirect?code=302&to=/_fault/number"), read_up_to(1000));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 302);
  // The raw text is compared here, so the blank after the colon counts. The fetch_json cases
  // compare parsed values and don't see it.
  EXPECT_EQ(response->body, R"({"redirect": 302})");
}

struct BodyErrorCase {
  std::string name;
  std::string path;
  std::optional<std::string>
      expected;  // the body error, exactly; none where the transport reads on
};

// Where the transport can't see the TLS session end mid-body, the time limit ends the read.
std::string cut_by_tls_close() {
  return std::string(itest::notices_tls_close_mid_body() ? os::kBodyCutShort : os::kBodyTimedOut);
}

std::ostream& operator<<(std::ostream& out, const BodyErrorCase& c) { return out << c.name; }

class BodyError : public ServiceTest, public ::testing::WithParamInterface<BodyErrorCase> {};

TEST_P(BodyError, IsReportedAfterTheStatus) {
  // The limit of 1 MiB is generous because a read that ends at the limit reports no error, which
  // would hide the fault under test.
  const auto response = http_agent(test_config())->get(url(GetParam().path), read_up_to(1 << 20));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  // The status arrived before the body broke, so get() still succeeds and the fault is told
  // through body_error and not as an HttpFailure.
  EXPECT_EQ(response->status, 200);
  // Both sides are optional, so an expected nullopt also demands that no error was reported.
  EXPECT_EQ(response->body_error, GetParam().expected);
  if (const std::optional<std::string>& body_error = response->body_error) {
    // Error number 0 and "Success" are what a system prints when no error code was set. Finding
    // either would mean that the real cause was lost on its way into the text.
    EXPECT_EQ(body_error->find("os error 0)"), std::string::npos);
    EXPECT_EQ(body_error->find("Success"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, BodyError,
    ::testing::Values(
        BodyErrorCase{"time_limit", kTrickle, "timed out reading response"},
        BodyErrorCase{"reset", "/_fault/reset-mid-body", itest::connection_reset_text()},
        BodyErrorCase{"tls_session_ended", "/_fault/tls-close-mid-body", cut_by_tls_close()},
        BodyErrorCase{"tls_record_of_garbage", "/_fault/tls-garbage-mid-body",
                      std::string(os::kBodySecureChannelFailed)},
        BodyErrorCase{"plaintext_alert", "/_fault/tls-alert-mid-body",
                      std::string(os::kBodySecureChannelFailed)},
        BodyErrorCase{"chunks_cut", "/_fault/chunked-cut", cut_by_tls_close()},
        BodyErrorCase{"chunk_size_too_long", "/_fault/chunked-bad-size",
                      itest::refuses_malformed_chunks()
                          ? std::optional<std::string>(os::kBodyMalformed)
                          : std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Kept apart from the table because its wording isn't pinned, just that there is an error. The
// bytes that came before the cut must still be handed over.
TEST_F(HttpTransport, AConnectionClosedMidBodyIsABodyError) {
  const auto response =
      http_agent(test_config())->get(url("/_fault/close-mid-body"), read_up_to(1 << 20));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_TRUE(response->body_error.has_value());
  EXPECT_EQ(response->body, R"({"partial":)");
}

struct FailureCase {
  std::string name;
  std::string url;  // "{origin}" stands for the well-behaved service
  os::HttpFailureKind kind;
  std::string text_prefix;  // what HttpFailure::text() starts with
  // Empty by default, and every text ends with an empty string, so a case without a suffix checks
  // the prefix alone.
  std::string text_suffix{};  // and ends with
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class Failure : public ServiceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, NamesItsKind) {
  std::string target = GetParam().url;
  // The cases are built before the service has a port, so the eight characters of "{origin}" are
  // replaced here. Addresses without the mark are used as they are.
  if (const auto at = target.find("{origin}"); at != std::string::npos) {
    target.replace(at, 8, service_->origin());
  }
  const auto response = http_agent(test_config())->get(target, read_up_to(1000));
  ASSERT_FALSE(response.has_value()) << response->status;
  EXPECT_EQ(response.error().kind, GetParam().kind) << response.error().text();
  EXPECT_TRUE(response.error().text().starts_with(GetParam().text_prefix))
      << response.error().text();
  EXPECT_TRUE(response.error().text().ends_with(GetParam().text_suffix)) << response.error().text();
}

// Prefixes are compared because what follows them can depend on the system. The plain_http case
// aims at the same dead port as the refused one but expects "not an https URL", so the scheme is
// turned down before a connection is tried.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Failure,
    ::testing::Values(
        FailureCase{"refused", "https://localhost:1/", os::HttpFailureKind::connection_failed,
                    "Connection Failed: connect error: ", itest::connection_refused_text()},
        FailureCase{"unresolvable", "https://nonexistent.invalid/", os::HttpFailureKind::dns_failed,
                    "Dns Failed: "},
        FailureCase{"not_http", "{origin}/_fault/malformed", os::HttpFailureKind::bad_status,
                    "Bad Status: "},
        FailureCase{"header_without_colon", "{origin}/_fault/malformed?kind=header",
                    os::HttpFailureKind::bad_header, "Bad Header: "},
        FailureCase{"silent", "{origin}/_fault/silent?seconds=30",
                    os::HttpFailureKind::network_error, "Network Error: "},
        FailureCase{"plain_http", "http://localhost:1/", os::HttpFailureKind::connection_failed,
                    "Connection Failed: not an https URL"}),
    [](const auto& info) { return info.param.name; });

TEST(HttpFailureText, JoinsKindDetailAndCauseWherePresent) {
  using os::HttpFailure;
  using os::HttpFailureKind;
  // An empty detail or cause drops out together with its ": ", so no text ends in a stray colon.
  // The extra parentheses are needed because the preprocessor would take the commas inside the
  // braces as separators between macro arguments.
  EXPECT_EQ((HttpFailure{HttpFailureKind::dns_failed, "", ""}.text()), "Dns Failed");
  EXPECT_EQ((HttpFailure{HttpFailureKind::bad_header, "d", ""}.text()), "Bad Header: d");
  EXPECT_EQ((HttpFailure{HttpFailureKind::network_error, "", "c"}.text()), "Network Error: c");
  EXPECT_EQ((HttpFailure{HttpFailureKind::connection_failed, "d", "c"}.text()),
            "Connection Failed: d: c");
  EXPECT_EQ(os::failure_kind_name(HttpFailureKind::bad_status), "Bad Status");
}

}  // namespace
}  // namespace orvan
