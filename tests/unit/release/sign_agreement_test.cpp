// orvan-sign's verdicts beside the program's: every document the readers
// refuse, the tool refuses with the reader's own text first; what the tool
// believes, the program believes; and what the tool refuses although the
// readers take it is what the program would read otherwise than written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "os/crypto/crypto.hpp"
#include "os/os_error.hpp"
#include "release/manifests.hpp"
#include "release/signature.hpp"
#include "release/update_plan.hpp"
#include "release/versions.hpp"
#include "support/joined.hpp"
#include "support/signed_documents.hpp"
#include "support/temp_folder_fixture.hpp"
#include "support/tool_run.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using test::joined;

// ENOENT and ERROR_FILE_NOT_FOUND alike.
constexpr long kFileNotFound = 2;

enum class Reader { shell, browser, node };

// The program's verdict on a document: the reader's text, or for the node
// the update plan's when the table pins no setup file; empty when believed.
std::string program_verdict(Reader reader, const Json& document, const std::string& base) {
  test::FakeService service;
  if (reader == Reader::shell) {
    service.answer(kShellManifestPath, document);
    return test::error_or(read_shell_release(service.context(), base), "");
  }
  if (reader == Reader::browser) {
    service.answer(kBrowserManifestPath, document);
    return test::error_or(read_browser_release(service.context(), base), "");
  }
  service.answer(kNodePinManifestPath, document);
  Result<NodePins> pins = read_node_pins(service.context());
  if (!pins) return pins.error();
  return find_setup_pin(pins->pins) ? "" : kNoSetupPin;
}

Json browser_with(const std::function<void(Json&)>& change) {
  Json params = test::browser_params();
  change(params);
  return test::signed_release_document(params, kBrowserReleaseSchema);
}

Json shell_with(const std::function<void(Json&)>& change) {
  Json params = test::shell_params();
  change(params);
  return test::signed_release_document(params, kShellReleaseSchema);
}

Json edited(Json document, const std::function<void(Json&)>& change) {
  change(document);
  return document;
}

const std::string kSetupLine = test::pin_line(kNodeSetupFileName);
const std::string kScriptLine = test::pin_line("nessik-node.js", 'b');

struct Case {
  const char* what;
  Reader reader;
  Json document;
  std::string base;     // the version the program compares with; verify's --newer-than
  std::string program;  // the program's text, empty when it believes the document
  std::string tool;     // what the tool's refusal holds besides, empty when nothing
};

std::vector<Case> cases() {
  const auto version = [](const char* text) {
    return [text](Json& params) { params["version"] = text; };
  };
  return {
      {"a sound browser release", Reader::browser, browser_with([](Json&) {}), "1.0.0", "", ""},
      {"a sound shell release", Reader::shell, shell_with([](Json&) {}), "0.1.0", "", ""},
      {"a sound pin table", Reader::node, test::signed_pin_document({kSetupLine, kScriptLine}), "0",
       "", ""},
      {"a leading letter, nothing installed", Reader::browser, browser_with(version("v1.5")), "0",
       "", "version \"v1.5\" has a piece that is not a plain decimal number (\"v1\")"},
      {"a leading letter, 1.2.0 installed", Reader::browser, browser_with(version("v1.5")), "1.2.0",
       "v1.5 is not newer than 1.2.0", "which Orvan Shell compares as 0"},
      {"a suffix", Reader::browser, browser_with(version("1.5.0-beta")), "0", "",
       "(\"0-beta\"), which Orvan Shell compares as 0"},
      {"a leading blank", Reader::shell, shell_with(version(" 1.5.0")), "0.1.0", "",
       "(\" 1\"), which Orvan Shell compares as 0"},
      {"an empty version", Reader::browser, browser_with(version("")), "0", " is not newer than 0",
       "the version is empty"},
      {"an unsigned member in params", Reader::browser,
       browser_with([](Json& params) { params["notes"] = "hi"; }), "0", "",
       "params member \"notes\" is not signed"},
      {"an unknown schema", Reader::browser,
       edited(browser_with([](Json&) {}),
              [](Json& document) { document["schema"] = "orvan-browser-windows-release/2"; }),
       "0", "wrong schema", "(orvan-download-release/1, orvan-browser-windows-release/1)"},
      {"a missing signed field", Reader::shell,
       edited(shell_with([](Json&) {}),
              [](Json& document) { document["params"].erase("platform"); }),
       "0.1.0", "params incomplete", ": platform is missing"},
      {"no params", Reader::browser,
       edited(browser_with([](Json&) {}), [](Json& document) { document.erase("params"); }), "0",
       "no params", ""},
      {"another publisher's key", Reader::browser,
       test::signed_release_document(test::browser_params(), kBrowserReleaseSchema,
                                     test::other_key()),
       "0", "signed by a different key", ""},
      {"a version changed after signing", Reader::browser,
       edited(browser_with([](Json&) {}),
              [](Json& document) { document["params"]["version"] = "9.0.0"; }),
       "0", "signature invalid", ""},
      {"a release for another app", Reader::shell,
       shell_with([](Json& params) { params["id"] = "orvan-browser-windows"; }), "0.1.0",
       "manifest is for orvan-browser-windows, not orvan-shell-windows", ""},
      {"not for windows", Reader::shell,
       shell_with([](Json& params) { params["platform"] = "linux"; }), "0.1.0",
       "not a windows release", ""},
      {"no byte count", Reader::browser,
       browser_with([](Json& params) { params["installerBytes"] = 0; }), "0", "bad installer facts",
       ""},
      {"the installed version itself", Reader::shell, shell_with([](Json&) {}), "0.2.0",
       "0.2.0 is not newer than 0.2.0", ""},
      {"a pin table without the setup file", Reader::node, test::signed_pin_document({kScriptLine}),
       "0", kNoSetupPin, "no line names OrvanNessikNodeSetup.cmd"},
      {"a pin line with a blank in its name", Reader::node,
       test::signed_pin_document({kSetupLine, test::pin_line("my node.js")}), "0",
       "bad pin table line", ""},
      {"an unsigned pin table", Reader::node,
       edited(test::signed_pin_document({kSetupLine}),
              [](Json& document) { document.erase("signature"); }),
       "0", "unsigned", ""},
      {"a pin table whose fingerprint is another's", Reader::node,
       edited(test::signed_pin_document({kSetupLine}),
              [](Json& document) {
                document["publisher"]["tableFingerprint"] = os::sha256_hex("other\n");
              }),
       "0", "pin table fingerprint mismatch", ""},
  };
}

using SignAgreement = test::TempFolderFixture;

TEST_F(SignAgreement, VerifyRefusesWhatTheProgramRefusesWithItsText) {
  int number = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(program_verdict(c.reader, c.document, c.base), c.program);
    const std::string file = write("m" + std::to_string(++number) + ".json", c.document.dump());
    test::ToolRun run = test::run_program(ORVAN_SIGN_TOOL,
                                          joined("verify --public-key ", test::demo_public_key(),
                                                 " --newer-than ", c.base, " ", file),
                                          true);
    const bool believed = c.program.empty() && c.tool.empty();
    EXPECT_EQ(run.status, believed ? 0 : 1) << run.out;
    if (believed) {
      EXPECT_TRUE(run.out.starts_with("valid ")) << run.out;
      continue;
    }
    EXPECT_TRUE(run.out.starts_with(joined("orvan-sign: ", file, ": ", c.program))) << run.out;
    EXPECT_NE(run.out.find(c.tool), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;  // one line
  }
}

// What the tool refuses although the readers take it is read otherwise than
// written: the version pieces count as 0 in the comparison.
TEST(SignAgreementVersions, RefusedVersionsAreOnesTheProgramMisreads) {
  struct Misread {
    const char* version;
    const char* meant_newer_than;
  };
  for (const Misread& m : {Misread{"v1.5", "1.2.0"}, Misread{"1.5.0-beta", "1.5.0"},
                           Misread{" 2.0", "1.9"}, Misread{"1..5", "1.4"}}) {
    SCOPED_TRACE(m.version);
    EXPECT_FALSE(is_newer(m.version, m.meant_newer_than));
  }
}

TEST_F(SignAgreement, ReleaseAndPinsSignNothingTheToolWouldRefuse) {
  const std::string installer = write("OrvanBrowserSetup-1.5.0.exe", "MZ browser");
  const std::string release =
      joined("release --key ", std::string(ORVAN_TEST_FIXTURES), "/keys/demo-publisher.key.pem",
             " --schema orvan-browser-windows-release/1 --installer ", installer, " ");
  struct Refusal {
    std::string params;
    std::string says;  // empty: signed
  };
  for (const Refusal& r : {
           Refusal{R"({"version":"1.5.0"})", ""},
           Refusal{R"({"version":"v1.5"})", "version \"v1.5\" has a piece that is not a plain"},
           Refusal{R"({"version":"1.5.0-beta"})", "(\"0-beta\"), which Orvan Shell compares as 0"},
           Refusal{R"({"version":" 1.5.0"})", "(\" 1\"), which Orvan Shell compares as 0"},
           Refusal{R"({"version":"1.5."})", "(\"\"), which Orvan Shell compares as 0"},
           Refusal{R"({"version":"99999999999999999999"})", "which Orvan Shell compares as 0"},
           Refusal{R"({"version":""})", "the version is empty"},
           Refusal{R"({"version":1.5})", "params \"version\" is a JSON number"},
           Refusal{R"({"version":"1.5.0","notes":"x"})", "params member \"notes\" is not signed"},
           Refusal{R"({})", "params can't be signed: version is missing"},
           Refusal{R"({"version":"1.5\n"})", "params can't be signed: version holds a line feed"},
       }) {
    SCOPED_TRACE(r.params);
    test::ToolRun run =
        test::run_program(ORVAN_SIGN_TOOL, release + write("params.json", r.params), true);
    if (r.says.empty()) {
      EXPECT_EQ(run.status, 0) << run.out;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.starts_with("orvan-sign: ")) << run.out;
    EXPECT_NE(run.out.find(r.says), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;  // no manifest printed
  }
}

TEST_F(SignAgreement, AnyVersionSignsAVersionAsWrittenAndNothingElseUnsigned) {
  const std::string release =
      joined("release --key ", std::string(ORVAN_TEST_FIXTURES), "/keys/demo-publisher.key.pem",
             " --schema orvan-browser-windows-release/1 --any-version --installer ",
             write("OrvanBrowserSetup-1.5.0.exe", "MZ browser"), " ");
  test::ToolRun run =
      test::run_program(ORVAN_SIGN_TOOL, release + write("p.json", R"({"version":"v1.5"})"));
  ASSERT_EQ(run.status, 0);
  test::FakeService service;
  service.answer(kBrowserManifestPath, Json::parse(run.out));
  EXPECT_EQ(read_browser_release(service.context(), "0").value().version, "v1.5");
  EXPECT_EQ(test::run_program(ORVAN_SIGN_TOOL,
                              release + write("n.json", R"({"version":"v1.5","notes":"x"})"))
                .status,
            1);
}

TEST_F(SignAgreement, PinsRefuseATableWithoutTheSetupFileUnlessAskedTo) {
  const std::string pins = joined("pins --key ", std::string(ORVAN_TEST_FIXTURES),
                                  "/keys/demo-publisher.key.pem --revision r1 ");
  const std::string script = write("nessik-node.js", "// node\n");
  test::ToolRun refused = test::run_program(ORVAN_SIGN_TOOL, pins + script, true);
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.out.starts_with(
      joined("orvan-sign: ", kNoSetupPin, ": no line names ", kNodeSetupFileName)))
      << refused.out;
  EXPECT_NE(refused.out.find("nothing signed"), std::string::npos);

  test::ToolRun withdrawn = test::run_program(ORVAN_SIGN_TOOL, pins + "--without-setup " + script);
  ASSERT_EQ(withdrawn.status, 0);
  EXPECT_EQ(program_verdict(Reader::node, Json::parse(withdrawn.out), "0"), kNoSetupPin);

  const std::string setup = write(kNodeSetupFileName, "@echo off\r\n");
  test::ToolRun signed_table = test::run_program(ORVAN_SIGN_TOOL, pins + setup + " " + script);
  ASSERT_EQ(signed_table.status, 0);
  EXPECT_EQ(program_verdict(Reader::node, Json::parse(signed_table.out), "0"), "");
}

TEST_F(SignAgreement, VerifySaysWhatIsWrongWithItsOwnArguments) {
  const std::string release = write("r.json", browser_with([](Json&) {}).dump());
  struct Said {
    std::string arguments;
    std::string out;
  };
  for (const Said& s : {
           Said{"verify --public-key abc " + release,
                "orvan-sign: the public key \"abc\" can't be read: give the 88-character Base64 "
                "text that orvan-sign pubkey prints\n"},
           Said{joined("verify --public-key ", test::demo_public_key(), " ",
                       (root_ / "nope.json").string()),
                joined("orvan-sign: can't read ", (root_ / "nope.json").string(), ": ",
                       os::os_error_text(kFileNotFound), "\n")},
           Said{joined("verify --public-key ", test::demo_public_key(), " ", root_.string()),
                joined("orvan-sign: ", root_.string(), " is not a regular file\n")},
       }) {
    test::ToolRun run = test::run_program(ORVAN_SIGN_TOOL, s.arguments, true);
    EXPECT_EQ(run.status, 1) << s.arguments;
    EXPECT_EQ(run.out, s.out) << s.arguments;
  }
}

TEST(SignFingerprint, IsTheAboutViewsFromAKeyFileOrItsText) {
  const std::string expected = os::sha256_hex(test::demo_public_key()) + "\n";
  ASSERT_EQ(expected.size(), 65u);
  const std::string pem = std::string(ORVAN_TEST_FIXTURES) + "/keys/demo-publisher.key.pem";
  for (const std::string& arguments :
       {"fingerprint " + pem, "fingerprint --public-key " + test::demo_public_key()}) {
    test::ToolRun run = test::run_program(ORVAN_SIGN_TOOL, arguments);
    EXPECT_EQ(run.status, 0) << arguments;
    EXPECT_EQ(run.out, expected) << arguments;
  }
  EXPECT_EQ(publisher_key_fingerprint(test::demo_public_key()) + "\n", expected);
  EXPECT_EQ(test::run_program(ORVAN_SIGN_TOOL, "fingerprint --public-key abc").status, 1);
  EXPECT_EQ(test::run_program(ORVAN_SIGN_TOOL, "fingerprint --public-key").status, 2);
}

}  // namespace
}  // namespace orvan
