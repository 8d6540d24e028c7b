// orvan-sign's verdicts beside the program's: every document the readers
// refuse, the tool refuses with the reader's own text first; what the tool
// believes, the program believes; and what the tool refuses although the
// readers take it is what the program would read otherwise than written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/app_ids.hpp"
#include "install/download.hpp"
#include "os/crypto/crypto.hpp"
#include "os/os_error.hpp"
#include "release/manifests.hpp"
#include "release/signature.hpp"
#include "release/update_plan.hpp"
#include "release/versions.hpp"
#include "support/install_fakes.hpp"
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

// Picks the manifest path, the app id and the reader function together. program_verdict handles
// whatever is neither shell nor browser as node, while installer_name handles whatever is neither
// node nor shell as browser, so a new value needs its own branch in both.
enum class Reader { shell, browser, node };

// The program's verdict on a document: the reader's text, or for the node
// the update plan's when the table pins no setup file; empty when believed.
// Given an installer's bytes, the download's verdict when it is served them.
std::string program_verdict(Reader reader, const Json& document, const std::string& base,
                            const std::string& installer = {}) {
  // A fresh service per call keeps one case's document from answering another's request. It is
  // told of one path alone, the one that belongs to the reader under test.
  test::FakeService service;
  const std::string path = reader == Reader::shell     ? kShellManifestPath
                           : reader == Reader::browser ? kBrowserManifestPath
                                                       : kNodePinManifestPath;
  service.answer(path, document);
  const ReleaseContext release = service.context();
  if (!installer.empty()) {
    // The lambdas in the context below hold references to folder, transport and base, so these
    // have to be declared before it and outlive the update_download call.
    test::TempFolder folder("agreement-download");
    test::FakeTransport transport;
    const DownloadContext context{
        .release = release,
        .build_version = base,
        .browser_base_version = [&base] { return base; },
        .http_agent = [&transport] { return transport.client(); },
        .local_data_dir = [&folder]() -> Result<fs::path> { return folder.path(); },
        .temporary_folder = folder.path(),
    };
    const std::string_view id = reader == Reader::shell     ? kShellId
                                : reader == Reader::browser ? kBrowserId
                                                            : kNodeId;
    // The facts come first because the address to serve the bytes at is known only from them. A
    // document the reader refuses ends here with that refusal's text, so an installer case can
    // still report a manifest error.
    Result<DownloadFacts> facts = download_facts(context, id);
    if (!facts) return facts.error();
    // Has to come before update_download, which asks the transport for this address. The bytes are
    // served as given, even when the manifest says otherwise, so the size and digest checks are
    // what decides.
    transport.answer_body(facts->url, installer);
    StagingSlot slot;
    return test::error_or(update_download(context, id, slot), "");
  }
  if (reader == Reader::shell) return test::error_or(read_shell_release(release, base), "");
  if (reader == Reader::browser) return test::error_or(read_browser_release(release, base), "");
  // Reading the pins and finding the setup file are two steps: a soundly signed table without that
  // line passes the first and gets kNoSetupPin from the second. The base plays no part here, since
  // a pin table has no version to compare.
  Result<NodePins> pins = read_node_pins(release);
  if (!pins) return pins.error();
  return find_setup_pin(pins->pins) ? "" : kNoSetupPin;
}

// The name the download gives the installer, as the manifest names it.
std::string installer_name(Reader reader, const Json& document) {
  // A pin table has no member that names one installer, so the name is the fixed one that its
  // setup line carries.
  if (reader == Reader::node) return kNodeSetupFileName;
  // The empty object and the fallback name let a document without params, or without the file
  // member, still yield a usable name instead of an exception. The two release schemas call the
  // member differently, "file" and "installerFile".
  const Json& params = document.value("params", Json::object());
  return params.value(reader == Reader::shell ? "file" : "installerFile", "installer.exe");
}

// Applies the change before signing, so the signature is made over the changed params and the
// reader gets past it to the check under test. With version "v1.5", for instance, the outcome
// rests on the comparison of versions, not on a broken signature. For damage done after signing,
// use edited.
Json browser_with(const std::function<void(Json&)>& change) {
  Json params = test::browser_params();
  change(params);
  return test::signed_release_document(params, kBrowserReleaseSchema);
}

// The shell's counterpart of browser_with, with the change again made before signing. The default
// params carry version 0.2.0, which is why the case with base "0.2.0" gets "0.2.0 is not newer
// than 0.2.0".
Json shell_with(const std::function<void(Json&)>& change) {
  Json params = test::shell_params();
  change(params);
  return test::signed_release_document(params, kShellReleaseSchema);
}

// Works on its own copy of a document that is already signed, leaving the old signature in place.
// Setting the version to "9.0.0" this way gives "signature invalid", while a changed schema or an
// erased platform is reported under its own text, so those checks speak before the signature does.
Json edited(Json document, const std::function<void(Json&)>& change) {
  change(document);
  return document;
}

// Its digest is not that of kNodeSetup. The cases that name the setup file twice depend on this:
// with this line first and kSetupLineForFile later, the download must fail although a matching
// digest is in the table.
const std::string kSetupLine = test::pin_line(kNodeSetupFileName);
const std::string kScriptLine = test::pin_line("nessik-node.js", 'b');

// The length matters: these are 24 bytes, the number the "longer than signed" case expects beside
// 25. The changed installer ends in 0.2.1 and has the same length, so it passes the size check and
// fails on the digest.
const std::string kShellInstaller = "MZ shell installer 0.2.0";
// The pinned digest covers these exact bytes, carriage returns included, so the file handed to the
// tool must be written without newline translation.
const std::string kNodeSetup = "@echo off\r\necho node setup\r\n";

// Meant for hexadecimal digests: it touches a to f and leaves digits alone, so "3fa0" becomes
// "3FA0". The value stays the same while an exact string comparison fails, which is the difference
// the upper-case cases look for.
std::string upper_case(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The shell's release for kShellInstaller, its digest written as given.
Json shell_for_installer(const std::string& sha256) {
  // The byte count is always that of kShellInstaller, whatever digest is passed in and whatever
  // bytes a case later serves. A wrong or upper-case digest is therefore met with a right size,
  // and kShellInstaller + "!" with a right digest but 25 bytes against the signed 24.
  return shell_with([&sha256](Json& params) {
    params["sha256"] = sha256;
    params["bytes"] = kShellInstaller.size();
  });
}

// Must stay below kNodeSetup: strings at namespace scope are initialised in the order they are
// defined in the file, and this one hashes the other's content.
const std::string kSetupLineForFile =
    std::string(kNodeSetupFileName) + " " + os::sha256_hex(kNodeSetup);

// The two expected texts together give the verdict. Both empty means that program and tool believe
// the document; an empty program text with a tool text means that the tool alone refuses; a
// program text means that both refuse, the tool with that text first.
struct Case {
  const char* what;
  Reader reader;
  Json document;
  // "0" stands for nothing installed. The tool gets the value for pin tables too, where the
  // program's reader doesn't use it.
  std::string base;     // the version the program compares with; verify's --newer-than
  // Compared whole with the program's verdict, but as a prefix with the tool's message, which may
  // go on with details.
  std::string program;  // the program's text, empty when it believes the document
  std::string tool;     // what the tool's refusal holds besides, empty when nothing
  // Empty means that no installer takes part at all, so an installer of zero bytes can't be
  // written as a case.
  std::string installer = {};  // bytes verify --installer gets and the download is served
};

// A function rather than a constant, so the documents are signed while the test runs and not
// during static initialisation, where a failure would have no test to belong to.
std::vector<Case> cases() {
  // The inner lambda keeps the pointer, not a copy of the text. That holds because the callers
  // pass string literals, which live as long as the program.
  const auto version = [](const char* text) {
    return [text](Json& params) { params["version"] = text; };
  };
  // The same document can appear with two bases because a piece that isn't a plain number counts
  // as 0. "v1.5" compares as 0.5: newer than "0", so the program takes it when nothing is
  // installed, but older than 1.2.0, so it is refused there. " 1.5.0" likewise compares as 0.5.0
  // and still beats 0.1.0. The tool has to refuse in all these cases.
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
       "bad pin table line", ": a pin line is a name, one blank and 64 hexadecimal digits"},
      {"a shell installer named like none", Reader::shell,
       shell_with([](Json& params) { params["file"] = "setup.zip"; }), "0.1.0", "bad file name",
       " \"setup.zip\": an installer's name is 4 to 120 bytes, starts with an ASCII letter or "
       "digit and ends in \".exe\", \".cmd\" or \".msi\", in lower case"},
      {"a browser installer that is an MSI", Reader::browser,
       browser_with([](Json& params) { params["installerFile"] = "OrvanBrowserSetup-1.5.0.msi"; }),
       "0", "bad installer name",
       " \"OrvanBrowserSetup-1.5.0.msi\": an installer's name is 4 to 120 bytes, starts with an "
       "ASCII letter or digit and ends in \".exe\" (the browser's installer is a program)"},
      {"a sound shell release and its installer", Reader::shell,
       shell_for_installer(os::sha256_hex(kShellInstaller)), "0.1.0", "", "", kShellInstaller},
      {"a shell installer changed after signing", Reader::shell,
       shell_for_installer(os::sha256_hex(kShellInstaller)), "0.1.0",
       "download does not match the signed manifest",
       ": the manifest's SHA-256 is " + os::sha256_hex(kShellInstaller) + ", the file's " +
           os::sha256_hex("MZ shell installer 0.2.1") + "\n",
       "MZ shell installer 0.2.1"},
      {"a shell installer longer than signed", Reader::shell,
       shell_for_installer(os::sha256_hex(kShellInstaller)), "0.1.0",
       "download size does not match the signed manifest",
       ": the manifest says 24 bytes, the file has 25", kShellInstaller + "!"},
      {"a shell digest in upper case", Reader::shell,
       shell_for_installer(upper_case(os::sha256_hex(kShellInstaller))), "0.1.0", "",
       "has upper-case letters, and Orvan Shell compares it exactly"},
      {"a shell digest in upper case, with its installer", Reader::shell,
       shell_for_installer(upper_case(os::sha256_hex(kShellInstaller))), "0.1.0",
       "download does not match the signed manifest",
       "; Orvan Shell compares digests exactly, in lower case: sign it again with orvan-sign "
       "release",
       kShellInstaller},
      {"a sound pin table and its setup file", Reader::node,
       test::signed_pin_document({kSetupLineForFile, kScriptLine}), "0", "", "", kNodeSetup},
      {"a setup file changed after signing", Reader::node,
       test::signed_pin_document({kSetupLineForFile, kScriptLine}), "0",
       "download does not match the signed manifest",
       ": the pin table's SHA-256 for OrvanNessikNodeSetup.cmd is " + os::sha256_hex(kNodeSetup) +
           ", the file's " + os::sha256_hex(kNodeSetup + "rem\r\n") + "\n",
       kNodeSetup + "rem\r\n"},
      {"a setup digest in upper case", Reader::node,
       test::signed_pin_document(
           {std::string(kNodeSetupFileName) + " " + upper_case(os::sha256_hex(kNodeSetup))}),
       "0", "", "has upper-case letters, and Orvan Shell compares it exactly"},
      {"a setup digest in upper case, with the setup file", Reader::node,
       test::signed_pin_document(
           {std::string(kNodeSetupFileName) + " " + upper_case(os::sha256_hex(kNodeSetup))}),
       "0", "download does not match the signed manifest",
       "; Orvan Shell compares digests exactly, in lower case: write the digest in lower case",
       kNodeSetup},
      {"the setup file named twice, the first digest wrong", Reader::node,
       test::signed_pin_document({kSetupLine, kScriptLine, kSetupLineForFile}), "0", "",
       "2 lines name OrvanNessikNodeSetup.cmd, and Orvan Shell takes the first one's digest alone"},
      {"the setup file named twice, the first digest wrong, with the setup file", Reader::node,
       test::signed_pin_document({kSetupLine, kScriptLine, kSetupLineForFile}), "0",
       "download does not match the signed manifest",
       "; a later line has the file's digest, but Orvan Shell takes the first line naming "
       "OrvanNessikNodeSetup.cmd: keep one line for it",
       kNodeSetup},
      {"an unsigned pin table", Reader::node,
       edited(test::signed_pin_document({kSetupLine}),
              [](Json& document) { document.erase("signature"); }),
       "0", "unsigned", ""},
      {"a pin table whose fingerprint is another's", Reader::node,
       edited(test::signed_pin_document({kSetupLine}),
              [](Json& document) {
                // A well-formed digest, but of other text, so what is refused is the mismatch with
                // the table and not the shape of the value.
                document["publisher"]["tableFingerprint"] = os::sha256_hex("other\n");
              }),
       "0", "pin table fingerprint mismatch", ""},
  };
}

using SignAgreement = test::TempFolderFixture;

// Runs both sides on the same JSON: the program reads it from a fake service, the tool from a
// file. The program's verdict is checked first, then the tool's exit status and message are held
// against it.
TEST_F(SignAgreement, VerifyRefusesWhatTheProgramRefusesWithItsText) {
  // The cases share one temporary folder, so the number keeps their manifests and installers
  // apart.
  int number = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // An assertion and not an expectation: once the program's own verdict has moved away from the
    // table, comparing the tool with that table says nothing. A failure here ends the whole test,
    // later cases included.
    ASSERT_EQ(program_verdict(c.reader, c.document, c.base, c.installer), c.program);
    const std::string file = write("m" + std::to_string(++number) + ".json", c.document.dump());
    std::string installer;
    if (!c.installer.empty()) {
      // A folder per case is needed because the installer must bear the name its manifest gives,
      // and several cases share that name. It has to exist before write puts the file in it.
      // Without an installer the string stays empty and the command line has no --installer.
      fs::create_directories(root_ / std::to_string(number));
      installer =
          " --installer " +
          write(std::to_string(number) + "/" + installer_name(c.reader, c.document), c.installer);
    }
    test::ToolRun run = test::run_program(ORVAN_SIGN_TOOL,
                                          joined("verify --public-key ", test::demo_public_key(),
                                                 " --newer-than ", c.base, installer, " ", file),
                                          true);
    // The program's belief alone isn't enough for success: with a tool text in the case, such as
    // the one for "1.5.0-beta" with base "0", the tool must exit with 1 although the program takes
    // the document.
    const bool believed = c.program.empty() && c.tool.empty();
    EXPECT_EQ(run.status, believed ? 0 : 1) << run.out;
    if (believed) {
      EXPECT_TRUE(run.out.starts_with("valid ")) << run.out;
      continue;
    }
    // With an empty program text this checks just the tool's name and the file's path, so the
    // cases that the tool alone refuses rest on the next check for their reason.
    EXPECT_TRUE(run.out.starts_with(joined("orvan-sign: ", file, ": ", c.program))) << run.out;
    // An empty text is found in any string, so cases without one pass here. Where the expected
    // text ends in a line feed, as after the changed installer's digest, it also proves that no
    // further advice follows; the upper-case digest cases expect such advice instead.
    EXPECT_NE(run.out.find(c.tool), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;  // one line
  }
}

// The node version verify reads from a release list is the one the pin
// reader takes from it, whatever the rule for a version's shape is; none is
// a refusal that says why.
TEST_F(SignAgreement, VerifyReadsTheReleaseListAsTheProgramDoes) {
  // Puts the given value under "release" in a list of one item. It takes any JSON, so a case can
  // give the version as a number. Json::array is spelled out because nlohmann's brace lists turn
  // into objects when their elements look like key and value pairs.
  const auto list_naming = [](const Json& release) {
    return Json{{"items", Json::array({Json{{"id", "orvan-nessik-node"}, {"release", release}}})}};
  };
  // Holds no expected verdict, on purpose: whether a version is taken is asked of the program at
  // run time. If the rule for a version's shape changes, a case like "2.2.0-rc1" may switch sides
  // and the test still compares the right things.
  struct ListCase {
    const char* what;
    Json list;
    std::string why;  // what the refusal says when the program takes no version; "" for any
  };
  const std::string taken_item = "the first item with \"id\" \"orvan-nessik-node\"";
  int number = 0;
  // The item cases fix that the first item with the node's id decides alone. In "the version in a
  // later item" the first has no release and the second names 2.2.0, yet the refusal must say that
  // the later one isn't read.
  for (const ListCase& c : {
           ListCase{"a plain version", list_naming({{"version", "2.2.0"}}), ""},
           ListCase{"a version with a suffix", list_naming({{"version", "2.2.0-rc1"}}), ""},
           ListCase{"a sentence", list_naming({{"version", "2.2.0 approved by the publisher"}}),
                    taken_item + " names the version \"2.2.0 approved by the publisher\", which "
                                 "Orvan Shell doesn't take as a version"},
           ListCase{"words in a version's characters",
                    list_naming({{"version", "1.3.0_MANDATORY_security_update"}}), ""},
           ListCase{"the empty version", list_naming({{"version", ""}}), ""},
           ListCase{"a number", list_naming({{"version", 2}}),
                    taken_item + " has no string \"release\" → \"version\""},
           ListCase{"no release", Json{{"items", Json::array({Json{{"id", "orvan-nessik-node"}}})}},
                    taken_item + " has no string"},
           ListCase{"the version in a later item",
                    Json{{"items", Json::array({Json{{"id", "orvan-nessik-node"}},
                                                Json{{"id", "orvan-nessik-node"},
                                                     {"release", {{"version", "2.2.0"}}}}})}},
                    "(Orvan Shell reads that item alone)"},
           ListCase{"another app only",
                    Json{{"items", Json::array({Json{{"id", "orvan-browser-windows"},
                                                     {"release", {{"version", "2.2.0"}}}}})}},
                    "no item has \"id\" \"orvan-nessik-node\""},
           ListCase{"items not an array", Json{{"items", Json::object()}},
                    "it has no \"items\" array"},
       }) {
    SCOPED_TRACE(c.what);
    test::FakeService service;
    // read_node_pins needs a believable pin table before the list matters, so a sound one is
    // served with each list. A list without a usable version is no error to it: the result still
    // has a value, and its version is empty.
    service.answer(kNodePinManifestPath, test::signed_pin_document({kSetupLine}));
    service.answer(kReleaseListPath, c.list);
    const std::optional<std::string> program = read_node_pins(service.context()).value().version;
    const std::string file = write("list" + std::to_string(++number), c.list.dump());
    // The same verify command as for manifests, with no option that says what kind of document
    // follows, so the tool has to tell a release list by its content.
    test::ToolRun run = test::run_program(
        ORVAN_SIGN_TOOL, joined("verify --public-key ", test::demo_public_key(), " ", file), true);
    if (program) {
      EXPECT_EQ(run.status, 0) << run.out;
      // Compared whole. The version is expected as a JSON string, in quotes and with JSON's
      // escapes, so even an empty or odd one would be plain to see in the line.
      EXPECT_EQ(run.out, "valid release list: Orvan Shell takes the node version " +
                             Json(*program).dump() + "\n");
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.out;
    // The expected prefix quotes kNoReleaseList itself, so the tool has to repeat the program's
    // current wording; the case's own reason is looked for after that.
    EXPECT_TRUE(run.out.starts_with(
        joined("orvan-sign: ", file,
               ": Orvan Shell takes no node version from this list (the window says \"",
               kNoReleaseList, "\"): ")))
        << run.out;
    EXPECT_NE(run.out.find(c.why), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
  }
  // --newer-than works on lists too, and strictly: 2.2.0 beats 2.1.9 at the second piece, while
  // 2.2.0 against itself is refused with status 1.
  const std::string listed = write("listed", list_naming({{"version", "2.2.0"}}).dump());
  const std::string verify = joined("verify --public-key ", test::demo_public_key());
  EXPECT_EQ(test::run_program(ORVAN_SIGN_TOOL, verify + " --newer-than 2.1.9 " + listed).status, 0);
  test::ToolRun not_newer =
      test::run_program(ORVAN_SIGN_TOOL, verify + " --newer-than 2.2.0 " + listed, true);
  EXPECT_EQ(not_newer.status, 1);
  EXPECT_EQ(not_newer.out,
            joined("orvan-sign: ", listed, ": \"2.2.0\" is not newer than \"2.2.0\": a user with ",
                   "that node is told it is up to date\n"));
}

// What the tool refuses although the readers take it is read otherwise than
// written: the version pieces count as 0 in the comparison.
TEST(SignAgreementVersions, RefusedVersionsAreOnesTheProgramMisreads) {
  // Pairs a version with one that its author would expect it to beat. The comparison sees "v1.5"
  // as 0.5 against 1.2.0, "1.5.0-beta" as 1.5.0 against itself, " 2.0" as 0.0 against 1.9 and
  // "1..5" as 1.0.5 against 1.4, so none of them is newer. The suite has its own name because
  // GoogleTest doesn't allow TEST and TEST_F in one suite.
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
  // Ends in a blank so that the path of a params file can be appended. The params below give the
  // version at most, plus a stray note, so signing {"version":"1.5.0"} shows that the command
  // supplies the remaining signed fields itself.
  const std::string release =
      joined("release --key ", std::string(ORVAN_TEST_FIXTURES), "/keys/demo-publisher.key.pem",
             " --schema orvan-browser-windows-release/1 --installer ", installer, " ");
  struct Refusal {
    std::string params;
    std::string says;  // empty: signed
  };
  // Raw JSON text, so that a case can hold what a C++ string would hide: 1.5 as a number, or the
  // two characters \n that become a line feed once parsed. The version of twenty nines doesn't fit
  // in 64 bits and, like a piece with letters, counts as 0.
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
    // Each round writes params.json anew, which works because the tool has finished with it before
    // the next round starts.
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

// --any-version signs a version as written, as its help says, as long as the
// program offers it to someone: newer than 0. Nothing else goes unchecked.
TEST_F(SignAgreement, AnyVersionSignsAVersionAsWrittenAndNothingElseUnsigned) {
  const std::string release =
      joined("release --key ", std::string(ORVAN_TEST_FIXTURES), "/keys/demo-publisher.key.pem",
             " --schema orvan-browser-windows-release/1 --any-version --installer ",
             write("OrvanBrowserSetup-1.5.0.exe", "MZ browser"), " ");
  struct AsWritten {
    std::string version;
    bool signed_as_written;
  };
  // "v1.5" and "1.5.0-beta" keep a piece above 0 and so can be offered to someone with nothing
  // installed. "v1" has nothing left but a 0 and is refused even with the option.
  for (const AsWritten& a :
       {AsWritten{"v1.5", true}, AsWritten{"1.5.0-beta", true}, AsWritten{"0.0", true},
        AsWritten{"v1", false}, AsWritten{"0", false}, AsWritten{"", false}}) {
    SCOPED_TRACE(a.version);
    const std::string params = write("p.json", Json{{"version", a.version}}.dump());
    test::ToolRun run = test::run_program(ORVAN_SIGN_TOOL, release + params, true);
    if (!a.signed_as_written) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out,
                joined("orvan-sign: ", params, ": version \"", a.version,
                       "\" compares as 0, so no installed version is older and Orvan Shell offers "
                       "it to no one: --any-version signs only versions newer than 0; nothing "
                       "signed\n"));
      continue;
    }
    // Must stop the test on failure, since the output is parsed as JSON next and an error message
    // would make the parser throw.
    ASSERT_EQ(run.status, 0) << run.out;
    test::FakeService service;
    service.answer(kBrowserManifestPath, Json::parse(run.out));
    // Closes the circle: the program, with nothing installed, takes what the tool signed and gives
    // the version back unchanged, "v1.5" and not 0.5.
    EXPECT_EQ(read_browser_release(service.context(), "0").value().version, a.version);
  }
  // The option lifts the check on the version's shape and no other: the same "v1.5" with an
  // unsigned "notes" member is still refused.
  EXPECT_EQ(test::run_program(ORVAN_SIGN_TOOL,
                              release + write("n.json", R"({"version":"v1.5","notes":"x"})"))
                .status,
            1);
}

// Goes through three tables: the script alone is refused, the script alone with --without-setup is
// signed, and setup file plus script is signed without the option. The signed ones are then put to
// the program.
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
  // The option changes what the tool is willing to sign, not what the program makes of it: the
  // program still reports kNoSetupPin for this table.
  EXPECT_EQ(program_verdict(Reader::node, Json::parse(withdrawn.out), "0"), kNoSetupPin);

  // The file has to bear this exact name, as the pin line is found by name; the content is free
  // because no download is tried here.
  const std::string setup = write(kNodeSetupFileName, "@echo off\r\n");
  test::ToolRun signed_table = test::run_program(ORVAN_SIGN_TOOL, pins + setup + " " + script);
  ASSERT_EQ(signed_table.status, 0);
  EXPECT_EQ(program_verdict(Reader::node, Json::parse(signed_table.out), "0"), "");
}

TEST_F(SignAgreement, VerifySaysWhatIsWrongWithItsOwnArguments) {
  // A sound release, so that in the first case the unreadable key is the one thing left to refuse.
  const std::string release = write("r.json", browser_with([](Json&) {}).dump());
  struct Said {
    std::string arguments;
    std::string out;
  };
  // The outputs are compared whole, so nothing may be printed besides the one line. The missing
  // file's reason comes from os_error_text for the same error number, which keeps the expectation
  // right on each platform; the folder exists but isn't a regular file and gets a message of its
  // own.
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
  // The hash is taken over the key's Base64 text as it is passed on the command line, not over the
  // decoded key bytes. The size check below stands for 64 hexadecimal digits and a line feed.
  const std::string expected = os::sha256_hex(test::demo_public_key()) + "\n";
  ASSERT_EQ(expected.size(), 65u);
  const std::string pem = std::string(ORVAN_TEST_FIXTURES) + "/keys/demo-publisher.key.pem";
  // The two ways in must agree: from the private key file the tool has to derive the public key
  // first, while --public-key hands it the text directly.
  for (const std::string& arguments :
       {"fingerprint " + pem, "fingerprint --public-key " + test::demo_public_key()}) {
    test::ToolRun run = test::run_program(ORVAN_SIGN_TOOL, arguments);
    EXPECT_EQ(run.status, 0) << arguments;
    EXPECT_EQ(run.out, expected) << arguments;
  }
  // The program's own function has to give the same digits, without the line feed that the tool
  // prints, or a user comparing the two would see different keys.
  EXPECT_EQ(publisher_key_fingerprint(test::demo_public_key()) + "\n", expected);
  // The exit statuses differ: 1 for a key that is given but can't be read, 2 for a command line
  // that lacks the option's value.
  EXPECT_EQ(test::run_program(ORVAN_SIGN_TOOL, "fingerprint --public-key abc").status, 1);
  EXPECT_EQ(test::run_program(ORVAN_SIGN_TOOL, "fingerprint --public-key").status, 2);
}

}  // namespace
}  // namespace orvan
