/*
 * Tests the making of signed manifests, first through the signing functions and then by running
 * the orvan-sign program. The output is often handed to the release readers through FakeService,
 * so a manifest counts as right when the code that will read it accepts it. The program tests
 * write their own keys, params and installers into a temporary folder, and compare exit status and
 * output: 0 for success, 1 for work refused or failed, 2 for bad usage. Refusals are also checked
 * for what they leave behind, on standard output and on disk.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvan-sign/installer_facts.hpp"
#include "os/crypto/crypto.hpp"
#include "os/files/file_reader.hpp"
#include "release/manifests.hpp"
#include "release/signature.hpp"
#include "support/joined.hpp"
#include "support/signed_documents.hpp"
#include "support/temp_folder_fixture.hpp"
#include "support/tool_run.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using test::FakeService;

// Ties the two halves of the demo pair together. Replacing just one of them would make signatures
// by the demo key fail against the pinned text.
TEST(SigningKeys, DemoPrivateKeyGivesThePinnedDemoPublicKey) {
  EXPECT_EQ(public_key_text(test::demo_key()).value(), test::demo_public_key());
}

// Keys are compared by their public text, which depends on the private key, so equal texts after a
// reload show that the same key was read back.
TEST(SigningKeys, GeneratedKeyIsSavedOwnerOnlyAndReadsBack) {
  fs::path dir = fs::temp_directory_path() / ("orvan-sign-test-" + test::process_tag());
  // Clears what an aborted run may have left. save_signing_key refuses an existing file, so an old
  // new.key.pem would fail the first save.
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path pem = dir / "new.key.pem";
  SigningKey key = generate_signing_key().value();
  ASSERT_TRUE(save_signing_key(key, pem));
  EXPECT_TRUE(test::is_owner_only(pem));
  std::string public_key = public_key_text(key).value();
  EXPECT_EQ(public_key.size(), 88u);
  EXPECT_TRUE(public_key.ends_with("="));
  EXPECT_EQ(public_key_text(load_signing_key(pem).value()).value(), public_key);
  EXPECT_NE(public_key, test::demo_public_key());
  EXPECT_FALSE(save_signing_key(test::demo_key(), pem));  // never overwrites
  // Read again after the refused save: the refusal must also leave the first key in the file, not
  // an emptied or half-written one.
  EXPECT_EQ(public_key_text(load_signing_key(pem).value()).value(), public_key);
  fs::remove_all(dir);
}

// Three stages at which loading can fail: text that isn't PEM, PEM that holds something other than
// a private key, and a file that can't be read.
TEST(SigningKeys, RefusesWhatIsNotAP256PrivateKey) {
  EXPECT_FALSE(signing_key_from_pem("not a key"));
  EXPECT_FALSE(signing_key_from_pem(test::fixture_text("tls/localhost.pem")));  // a certificate
  EXPECT_FALSE(load_signing_key("/nonexistent/key.pem"));
}

TEST(SigningKeys, SignaturesAreRawAndVerify) {
  std::string text = "schema x\n";
  Json block = signature_block(test::demo_key(), text).value();
  EXPECT_EQ(block["status"], "SIGNED");
  EXPECT_EQ(block["alg"], "ECDSA-P256-SHA256");
  EXPECT_EQ(block["publicKey"], test::demo_public_key());
  // 88 characters are 64 raw bytes. The usual DER form of 70 to 72 bytes would take 96.
  EXPECT_EQ(block["value"].get<std::string>().size(), 88u);
  // The document holds nothing but the signature block. That is enough because verify_signed gets
  // the text as an argument and doesn't build it from params.
  EXPECT_TRUE(verify_signed(Json{{"signature", block}}, text, test::demo_public_key()));
}

// Takes one fault at a time: an unknown schema, params that aren't an object, a value with no text
// form, a missing field and a line feed in a value. The params are fetched anew before a different
// fault, so an earlier one can't cause the refusal.
TEST(SignedRelease, RefusesWhatCantBeSigned) {
  const SigningKey& key = test::demo_key();
  EXPECT_FALSE(signed_release(key, "orvan-download-release/2", test::shell_params()));
  EXPECT_FALSE(signed_release(key, kShellReleaseSchema, Json::array()));
  Json params = test::shell_params();
  params["bytes"] = true;
  EXPECT_FALSE(signed_release(key, kShellReleaseSchema, params));
  params = test::shell_params();
  params.erase("version");
  EXPECT_FALSE(signed_release(key, kShellReleaseSchema, params));
  params = test::browser_params();
  params["version"] = "1\n2";
  EXPECT_FALSE(signed_release(key, kBrowserReleaseSchema, params));
}

// signed_pins puts its signature under lines it doesn't judge; the reader does that. The error is
// about the line and not the signature, which shows that the signature itself was accepted.
TEST(SignedPins, SignsLinesAsGivenSoTheReaderCanRefuseThem) {
  // The blank in "my setup.cmd" breaks the form of a name, a blank and a digest. The sound line
  // before it must not rescue the table.
  std::vector<std::string> lines = {test::pin_line("ok.exe"), test::pin_line("my setup.cmd")};
  FakeService service;
  service.answer(kNodePinManifestPath, signed_pins(test::demo_key(), "r", lines).value());
  EXPECT_EQ(test::error_or(read_node_pins(service.context()), ""), "bad pin table line");
}

TEST(SignedPins, LineForAFileIsItsNameAndDigest) {
  fs::path file = fs::temp_directory_path() / ("orvan-pin-" + test::process_tag() + ".cmd");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is hashed.
  std::ofstream(file, std::ios::binary) << "abc";
  // The line holds the file name without its folder, then the well-known SHA-256 of "abc".
  EXPECT_EQ(pin_line_for_file(file).value(),
            file.filename().string() +
                " ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  fs::remove(file);
  EXPECT_FALSE(pin_line_for_file(file));
}

TEST(InstallerFacts, AreReadFromTheFile) {
  fs::path file = fs::temp_directory_path() / ("OrvanSetup-" + test::process_tag() + ".exe");
  std::ofstream(file, std::ios::binary) << "abc";
  InstallerFacts facts = installer_facts(file).value();
  EXPECT_EQ(facts.file, file.filename().string());
  EXPECT_EQ(facts.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(facts.bytes, 3u);
  fs::remove(file);
  // The same path that gave facts a moment ago must fail once the file is gone, so nothing may be
  // remembered from the first reading.
  EXPECT_FALSE(installer_facts(file));
  EXPECT_FALSE(installer_facts(fs::temp_directory_path()));  // a folder
}

// The two schemas name the same three facts differently, so each Case carries its own member
// names, in the order name, digest, size.
TEST(InstallerFacts, FillTheSchemasFieldsAndRefuseParamsThatNameThem) {
  InstallerFacts facts{"Setup-1.exe", std::string(64, 'e'), 42};
  struct Case {
    const char* schema;
    Json params;
    std::array<const char*, 3> fields;
  };
  Json shell = test::shell_params();
  Json browser = test::browser_params();
  // with_installer_facts refuses params that already name a fact, so the sample params must lose
  // those members first.
  for (const char* field : {"file", "sha256", "bytes"}) shell.erase(field);
  for (const char* field : {"installerFile", "installerSha256", "installerBytes"})
    browser.erase(field);
  for (const Case& c : {Case{kShellReleaseSchema, shell, {"file", "sha256", "bytes"}},
                        Case{kBrowserReleaseSchema,
                             browser,
                             {"installerFile", "installerSha256", "installerBytes"}}}) {
    SCOPED_TRACE(c.schema);
    Json filled = with_installer_facts(c.schema, c.params, facts).value();
    EXPECT_EQ(filled[c.fields[0]], "Setup-1.exe");
    EXPECT_EQ(filled[c.fields[1]], std::string(64, 'e'));
    EXPECT_EQ(filled[c.fields[2]], 42);
    for (const char* field : c.fields) {
      // Works on a copy, so that just one of the three members is present at a time and each has
      // to cause a refusal by itself.
      Json named = c.params;
      named[field] = filled[field];  // even the same value: the file is the only source
      EXPECT_FALSE(with_installer_facts(c.schema, named, facts)) << field;
    }
  }
  // A schema that isn't known has no members to fill, and an array has nowhere to put them. Both
  // must fail and not return the params unfilled.
  EXPECT_FALSE(with_installer_facts("nope/1", shell, facts));
  EXPECT_FALSE(with_installer_facts(kShellReleaseSchema, Json::array(), facts));
}

// ---- the orvan-sign program, run as the publisher runs it

using test::joined;
using test::ToolRun;

// Standard output only, or with standard error after it when errors is set.
ToolRun run_tool(const std::string& arguments, bool errors = false) {
  // The arguments are one command-line string, so a value with a blank in it needs its own quotes,
  // as the --line cases below have.
  return test::run_program(ORVAN_SIGN_TOOL, arguments, errors);
}

// A file that can't be read gives an empty text, so a missing manifest shows up as a failed
// comparison or parse in the caller.
std::string read_text(const std::string& path) { return os::read_file(path).value_or(""); }

std::string fixture_path(const std::string& relative) {
  return std::string(ORVAN_TEST_FIXTURES) + "/" + relative;
}

// Starts with a blank so that it can follow the command word directly, as in "release" +
// kDemoKeyOption.
const std::string kDemoKeyOption = " --key " + fixture_path("keys/demo-publisher.key.pem");

// Takes the params by value, so the caller's object keeps its members.
Json without(Json params, std::initializer_list<const char*> fields) {
  for (const char* field : fields) params.erase(field);
  return params;
}

// The base class supplies root_, the folder of the test, and write, which puts a file there and
// returns its path for use in an argument string.
class OrvanSignTool : public test::TempFolderFixture {
 protected:
  // A shell release of 0.2.0 signed for this installer text.
  std::string signed_shell_release(const std::string& installer_text = "MZ installer") {
    // The installer's name, digest and size are taken out because the program reads them from the
    // file and refuses params that state them.
    std::string params =
        write("shell.json", without(test::shell_params(), {"file", "sha256", "bytes"}).dump());
    std::string installer = write("OrvanShellSetup-0.2.0.exe", installer_text);
    ToolRun run =
        run_tool("release" + kDemoKeyOption + " --schema orvan-download-release/1 --installer " +
                 installer + " " + params);
    // EXPECT and not ASSERT, since an ASSERT can't be used in a function that returns a value.
    // After a failure the callers go on with whatever was printed.
    EXPECT_EQ(run.status, 0);
    return write("release.json", run.out);
  }
};

// Asking for help ends with 0, unlike bad usage, which prints the usage text as well but ends with
// 2.
TEST_F(OrvanSignTool, HelpIsNotAnError) {
  ToolRun help = run_tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("orvan-sign verify"), std::string::npos);
  EXPECT_NE(help.out.find("ORVAN_PUBLISHER_KEY"), std::string::npos);
  EXPECT_EQ(run_tool("-h").status, 0);
}

// Bad usage: nothing on standard output, one line naming the mistake, then
// the usage.
TEST_F(OrvanSignTool, EveryRefusedUsageNamesItsMistakeBeforeTheUsage) {
  const std::string key = fixture_path("keys/demo-publisher.key.pem");
  const std::string public_key = test::demo_public_key();
  // A release command that still lacks its installer and params. The cases add the rest up to the
  // one mistake they are about, so that no other message can come first.
  const std::string release = "release --key " + key + " --schema orvan-download-release/1";
  const std::string commands = "keygen, pubkey, fingerprint, release, pins, verify or schemas";
  struct Mistake {
    std::string arguments;
    std::string line;  // after "orvan-sign: "
  };
  for (const Mistake& m : {
           Mistake{"", "give a command: " + commands},
           Mistake{"--helpme", "\"--helpme\" is not a command of orvan-sign (" + commands + ")"},
           Mistake{"sign x", "\"sign\" is not a command of orvan-sign (" + commands + ")"},
           Mistake{"schemas x", "schemas takes no arguments"},
           Mistake{"--help x", "--help takes no arguments"},
           Mistake{"keygen", "keygen takes one argument: the PRIVATE.pem file"},
           Mistake{"pubkey a.pem b.pem", "pubkey takes one argument: the PRIVATE.pem file"},
           Mistake{"fingerprint --public-key",
                   "fingerprint takes a PRIVATE.pem file or --public-key KEY"},
           Mistake{
               "pins --key " + key + " setup.cmd",
               "pins needs --revision REV (the table's revision, any text, such as 2027-01-02)"},
           Mistake{"pins --key " + key + " --revision r",
                   "pins needs the table: a FILE to pin or --line \"NAME HEX\", at least one"},
           Mistake{"pins --key " + key + " --revision r --revision s x",
                   "pins: --revision is given twice"},
           Mistake{"pins --key " + key + " --revision r --any-version x",
                   "pins doesn't take --any-version"},
           Mistake{
               "verify --key " + key + " m.json",
               "verify takes --public-key KEY (the 88-character text orvan-sign pubkey prints), "
               "not --key: it needs no private key"},
           Mistake{
               "verify m.json",
               "verify needs --public-key KEY (the 88-character text orvan-sign pubkey prints)"},
           Mistake{"verify --public-key " + public_key + " a.json b.json",
                   "verify takes one document to check, not 2 arguments beside its options"},
           Mistake{"verify --public-key " + public_key + " --out o.json m.json",
                   "verify doesn't take --out"},
           Mistake{"verify --public-key",
                   "verify: --public-key needs a value: --public-key KEY (the 88-character text "
                   "orvan-sign pubkey prints)"},
           Mistake{"release --public-key " + public_key + " p.json",
                   "release takes --key PRIVATE.pem (the file orvan-sign keygen wrote), not "
                   "--public-key"},
           Mistake{"release --key " + key + " --installer s.exe p.json",
                   "release needs --schema SCHEMA (orvan-sign schemas lists them)"},
           Mistake{release + " p.json",
                   "release needs --installer FILE (the installer the manifest describes)"},
           Mistake{release + " --installer s.exe",
                   "release takes one PARAMS.json file, not 0 arguments beside its options"},
           Mistake{release + " --installer s.exe --revision r p.json",
                   "release doesn't take --revision"},
           Mistake{release + " --installer s.exe --sign p.json",
                   "release: \"--sign\" is not an option of orvan-sign"},
       }) {
    ToolRun run = run_tool(m.arguments, true);
    EXPECT_EQ(run.status, 2) << m.arguments;
    // Takes the output up to and including its first line feed. If there is none, npos + 1 wraps
    // to 0 and the piece is empty, so the comparison fails without throwing.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "orvan-sign: " + m.line + "\n")
        << m.arguments;
    EXPECT_TRUE(run.out.substr(run.out.find('\n') + 1).starts_with("usage:\n")) << m.arguments;
    // The run above joins both streams and can't tell them apart. This second run keeps standard
    // output alone, which must be empty so that a redirected file never receives an error text.
    EXPECT_EQ(run_tool(m.arguments).out, "") << m.arguments;  // standard output alone
  }
}

TEST_F(OrvanSignTool, SchemasListsEverySchemaWithItsFields) {
  ToolRun run = run_tool("schemas");
  ASSERT_EQ(run.status, 0);
  for (std::string_view schema : {kShellReleaseSchema, kBrowserReleaseSchema}) {
    // The expected line is built from release_signed_fields, so the listing has to follow the same
    // fields in the same order as the signing does.
    std::string listed = "  signed params, in signing order:";
    std::span<const std::string_view> fields = release_signed_fields(schema).value();
    for (std::string_view field : fields) listed += " " + std::string(field);
    std::size_t at = run.out.find(std::string(schema) + "  (");
    ASSERT_NE(at, std::string::npos) << schema;
    // Searching from the schema's own line keeps a list further up from matching. The list must
    // begin right after that line's end, so a field line standing elsewhere fails too.
    EXPECT_EQ(run.out.find(listed, at), run.out.find('\n', at) + 1) << schema;
  }
  EXPECT_NE(run.out.find("pins  ("), std::string::npos);
}

TEST_F(OrvanSignTool, PubkeyPrintsTheDemoPublicKeyText) {
  ToolRun run = run_tool("pubkey " + fixture_path("keys/demo-publisher.key.pem"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, test::demo_public_key() + "\n");
}

TEST_F(OrvanSignTool, KeygenWritesAKeyWhosePubkeyItPrinted) {
  std::string pem = (root_ / "k.pem").string();
  ToolRun made = run_tool("keygen " + pem);
  ASSERT_EQ(made.status, 0);
  // 88 characters and a line feed. Standard output holds nothing but the key, so it can be passed
  // on as it is.
  EXPECT_EQ(made.out.size(), 89u);
  EXPECT_EQ(run_tool("pubkey " + pem).out, made.out);
  EXPECT_EQ(run_tool("keygen " + pem).status, 1);  // exists: refused
  // A second file name, because the first key exists by now. The hint shows up with standard error
  // included, while the exact size above rules it out of standard output.
  ToolRun told = run_tool("keygen " + (root_ / "k2.pem").string(), true);
  EXPECT_NE(told.out.find("the value of ORVAN_PUBLISHER_KEY"), std::string::npos) << told.out;
}

TEST_F(OrvanSignTool, ReleaseTakesNameSizeAndDigestFromTheInstaller) {
  // "MZ installer" is 12 bytes long, the size expected below. The params don't state it, so it can
  // come from the file alone.
  std::string manifest_file = signed_shell_release("MZ installer");
  FakeService service;
  service.answer(kShellManifestPath, Json::parse(read_text(manifest_file)));
  // 0.1.0 stands for the version in use. It has to be older than the manifest's 0.2.0, as a
  // release that isn't newer is refused.
  Result<ReleaseInfo> info = read_shell_release(service.context(), "0.1.0");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->version, "0.2.0");
  EXPECT_EQ(info->file, "OrvanShellSetup-0.2.0.exe");
  EXPECT_EQ(info->bytes, 12u);
  EXPECT_EQ(info->sha256, os::sha256_hex("MZ installer"));
}

// One browser manifest that its reader accepts, then variations that spoil one argument each. A
// missing option is bad usage and gives 2; arguments that are complete but can't be honoured give
// 1.
TEST_F(OrvanSignTool, BrowserReleaseAndRefusals) {
  std::string params =
      write("b.json",
            without(test::browser_params(), {"installerFile", "installerSha256", "installerBytes"})
                .dump());
  std::string installer = " --installer " + write("OrvanBrowserSetup-1.4.2.exe", "MZ browser");
  std::string schema = " --schema orvan-browser-windows-release/1";
  ToolRun run = run_tool("release" + kDemoKeyOption + schema + installer + " " + params);
  ASSERT_EQ(run.status, 0);
  FakeService service;
  service.answer(kBrowserManifestPath, Json::parse(run.out));
  EXPECT_TRUE(read_browser_release(service.context(), "1.0.0"));

  // These params state the installer's digest themselves. It is refused whatever the digest is,
  // because the installer file is the one source of it.
  std::string names_digest =
      write("d.json", R"({"version":"1.4.2","installerSha256":")" + std::string(64, 'a') + "\"}");
  std::string unsafe_name = " --installer " + write("setup.zip", "MZ");
  struct Refusal {
    std::string arguments;
    int status;
  };
  for (const Refusal& refusal : {
           Refusal{joined("release", kDemoKeyOption, schema, installer, " ", names_digest), 1},
           Refusal{joined("release", kDemoKeyOption, schema, unsafe_name, " ", params),
                   1},  // the program would refuse it
           Refusal{joined("release", kDemoKeyOption, schema, " --installer ",
                          (root_ / "none.exe").string(), " ", params),
                   1},
           Refusal{joined("release", kDemoKeyOption, " --schema nope/1", installer, " ", params),
                   1},
           Refusal{joined("release --key ", write("bad.pem", "x"), schema, installer, " ", params),
                   1},
           Refusal{joined("release", kDemoKeyOption, installer, " ", params), 2},  // no schema
           Refusal{joined("release", kDemoKeyOption, schema, " ", params), 2},  // no installer
       }) {
    ToolRun refused = run_tool(refusal.arguments);
    EXPECT_EQ(refused.status, refusal.status) << refusal.arguments;
    EXPECT_EQ(refused.out, "") << refusal.arguments;  // nothing signed
  }
}

// A refused re-sign must not take the served manifest offline: --out is
// written only once everything is checked, and in one step.
TEST_F(OrvanSignTool, OutIsReplacedWholeOnSuccessAndLeftAsItWasOnARefusal) {
  // The output gets a folder of its own, so that a listing shows a temporary file left beside it
  // and isn't filled with the test's inputs.
  fs::create_directories(root_ / "served");
  const std::string served = (root_ / "served" / "latest.json").string();
  const std::string installer = write("OrvanBrowserSetup-1.5.0.exe", "MZ browser");
  const std::string setup = write("OrvanNessikNodeSetup.cmd", "@echo off\r\n");
  const std::string script = write("nessik-node.js", "// node\n");
  const std::string release = "release" + kDemoKeyOption +
                              " --schema orvan-browser-windows-release/1 --installer " + installer;
  const std::string pins = "pins" + kDemoKeyOption + " --revision r ";
  // It needn't be a valid manifest, because it is just compared as text: a refusal must leave
  // exactly these bytes.
  const std::string old_manifest = "{\"the\": \"manifest served now\"}\n";
  struct Case {
    std::string arguments;
    std::string refusal;  // empty: written, and believed by the reader
    std::string_view served_path;
  };
  // Four refusals from different checks come first: a malformed version, a member outside the
  // signed fields, a table without the setup file and a name pinned twice. Then one manifest of
  // each kind is written and read back.
  for (const Case& c : {
           Case{joined(release, " --out ", served, " ", write("v.json", R"({"version":"v1.5"})")),
                "version \"v1.5\" has a piece", kBrowserManifestPath},
           Case{joined(release, " --out ", served, " ",
                       write("n.json", R"({"version":"1.5.0","x":1})")),
                "params member \"x\" is not signed", kBrowserManifestPath},
           Case{joined(pins, "--out ", served, " ", script), kNoSetupPin, kNodePinManifestPath},
           Case{joined(pins, "--out ", served, " ", setup, " ", setup), "2 lines name",
                kNodePinManifestPath},
           Case{joined(release, " --out ", served, " ", write("b.json", R"({"version":"1.5.0"})")),
                "", kBrowserManifestPath},
           Case{joined(pins, "--out ", served, " ", setup, " ", script), "", kNodePinManifestPath},
       }) {
    SCOPED_TRACE(c.arguments);
    // Put back before each run, so that the manifest written by one case can't pass for the
    // untouched file of the next.
    std::ofstream(served, std::ios::binary) << old_manifest;
    ToolRun run = run_tool(c.arguments, true);
    std::vector<std::string> entries;
    // Listed after the run and before the outcome is looked at, so both success and refusal must
    // leave latest.json alone in the folder.
    for (const auto& entry : fs::directory_iterator(root_ / "served"))
      entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"latest.json"});  // nothing left beside it
    if (!c.refusal.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.out.find(c.refusal), std::string::npos) << run.out;
      EXPECT_EQ(read_text(served), old_manifest);
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");  // nothing printed: the manifest is in the file
    FakeService service;
    service.answer(std::string(c.served_path), Json::parse(read_text(served)));
    // The path tells which reader the manifest is for. An empty text from error_or means that the
    // reader accepted it.
    EXPECT_EQ(c.served_path == kBrowserManifestPath
                  ? test::error_or(read_browser_release(service.context(), "1.0.0"), "")
                  : test::error_or(read_node_pins(service.context()), ""),
              "");
  }
  // The params are sound here, so the missing folder is what fails. The program reports the path
  // and must not create the folder.
  ToolRun nowhere = run_tool(release + " --out " + (root_ / "none" / "latest.json").string() + " " +
                                 write("c.json", R"({"version":"1.5.0"})"),
                             true);
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_TRUE(nowhere.out.starts_with("orvan-sign: can't write " +
                                      (root_ / "none" / "latest.json").string() + ": "))
      << nowhere.out;
  EXPECT_FALSE(fs::exists(root_ / "none"));
}

TEST_F(OrvanSignTool, MalformedPinLineFailsAndSignsNothing) {
  std::string pins = "pins" + kDemoKeyOption + " --revision r ";
  // A sound line goes in front of each bad one, so a single bad line has to stop the whole table
  // and can't just be left out of it.
  std::string good = " --line \"node.exe " + std::string(64, 'a') + "\"";
  for (const std::string& bad : {
           " --line \"my setup.cmd " + std::string(64, 'a') + "\"",  // a blank in the name
           " --line \"node.exe " + std::string(63, 'a') + "\"",  // a short digest
           std::string(" --line \"node.exe\""),  // no digest
           " --line \" " + std::string(64, 'a') + "\"",  // no name
           " \"" + write("my setup.cmd", "@echo off") + "\"",  // a file whose name has a blank
       }) {
    ToolRun run = run_tool(joined(pins, good, bad), true);
    EXPECT_EQ(run.status, 1) << bad;
    // Standard output comes first in the joined text, so starting with the error message also
    // shows that no manifest was printed. The status is 1 and not 2 because the options themselves
    // were right.
    EXPECT_TRUE(run.out.starts_with("orvan-sign: \"")) << run.out;
    EXPECT_NE(run.out.find("nothing signed"), std::string::npos) << run.out;
  }
}

TEST_F(OrvanSignTool, PinManifestIsBelievedByTheReader) {
  std::string setup = write("OrvanNessikNodeSetup.cmd", "@echo off\r\n");
  // One pin comes from a file and one is given as a line; both land in the same table, in the
  // order of the command line. Upper-case hex digits are accepted in a line.
  ToolRun run = run_tool("pins" + kDemoKeyOption + " --revision rev-7 " + setup +
                         " --line \"node.exe " + std::string(64, 'B') + "\"");
  ASSERT_EQ(run.status, 0);
  FakeService service;
  service.answer(kNodePinManifestPath, Json::parse(run.out));
  Result<NodePins> pins = read_node_pins(service.context());
  ASSERT_TRUE(pins) << pins.error();
  ASSERT_EQ(pins->pins.size(), 2u);
  EXPECT_EQ(pins->pins[0].name, "OrvanNessikNodeSetup.cmd");
  EXPECT_EQ(pins->pins[0].sha256, os::sha256_hex("@echo off\r\n"));
  EXPECT_EQ(pins->pins[1].name, "node.exe");
  EXPECT_EQ(pins->revision, "rev-7");
  // Giving nothing to pin is a usage mistake, so 2. Naming a file that isn't there is proper usage
  // that fails, so 1.
  EXPECT_EQ(run_tool("pins" + kDemoKeyOption + " --revision r").status, 2);  // no table at all
  EXPECT_EQ(run_tool("pins" + kDemoKeyOption + " --revision r " + (root_ / "missing.cmd").string())
                .status,
            1);
}

TEST_F(OrvanSignTool, VerifyGivesTheProgramsVerdict) {
  std::string release = signed_shell_release("MZ installer");
  fs::create_directories(root_ / "other");
  // Differs from the signed installer in its last letter alone. Name and size agree, so the digest
  // is all that can tell the two files apart.
  std::string other_installer =
      write("other/OrvanShellSetup-0.2.0.exe", "MZ installeR");  // same name and size
  // Changes a signed member and keeps the old signature. The text rebuilt from the params then
  // says 0.2.1, which the signature doesn't fit.
  std::string tampered = write("tampered.json", [&] {
    Json document = Json::parse(read_text(release));
    document["params"]["version"] = "0.2.1";
    return document.dump();
  }());
  std::string setup = write("OrvanNessikNodeSetup.cmd", "@echo off\r\n");
  std::string pins =
      write("pins.json", run_tool("pins" + kDemoKeyOption + " --revision r " + setup).out);
  std::string other_key = Json(public_key_text(test::other_key()).value()).get<std::string>();
  std::string key = " --public-key " + test::demo_public_key() + " ";
  struct Case {
    std::string arguments;
    int status;
    std::string says;  // the start of the output, errors included
  };
  // Covers both kinds of document, with and without an installer to compare. The same installer
  // can fail in different ways: against the release its digest is wrong, against the pin table its
  // name has no line. An equal version isn't newer, so --newer-than 0.2.0 refuses 0.2.0.
  for (
      const Case& c : {
          Case{
              key + release, 0,
              "valid orvan-download-release/1: orvan-shell-windows 0.2.0, OrvanShellSetup-0.2.0.exe, 12 bytes"},
          Case{joined(key, "--installer ", (root_ / "OrvanShellSetup-0.2.0.exe").string(), " ",
                      release),
               0, "valid "},
          Case{joined(key, "--installer ", other_installer, " ", release), 1,
               "orvan-sign: " + release +
                   ": download does not match the signed manifest: the manifest's SHA-256 is "},
          Case{joined(key, "--installer ", setup, " ", release), 1,
               "orvan-sign: " + release +
                   ": the manifest names OrvanShellSetup-0.2.0.exe, not OrvanNessikNodeSetup.cmd"},
          Case{joined(key, "--newer-than 0.2.0 ", release), 1,
               "orvan-sign: " + release + ": 0.2.0 is not newer than 0.2.0"},
          Case{key + tampered, 1, "orvan-sign: " + tampered + ": signature invalid"},
          Case{joined(" --public-key ", other_key, " ", release), 1,
               "orvan-sign: " + release + ": signed by a different key"},
          Case{key + pins, 0,
               "valid pin table, revision \"r\", 1 line(s): OrvanNessikNodeSetup.cmd"},
          Case{joined(key, "--installer ", setup, " ", pins), 0, "valid pin table"},
          Case{joined(key, "--installer ", other_installer, " ", pins), 1,
               "orvan-sign: " + pins + ": no pin table line names OrvanShellSetup-0.2.0.exe\n"},
          Case{key + write("x.json", "{}"), 1,
               "orvan-sign: " + (root_ / "x.json").string() + ": neither a release manifest"},
          Case{key + write("y.json", "{"), 1,
               "orvan-sign: " + (root_ / "y.json").string() + ": not JSON"},
      }) {
    ToolRun run = run_tool("verify" + c.arguments, true);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
    // Compares just the start, since some messages go on with digests or further detail. A refusal
    // that starts with "orvan-sign: " also shows that standard output, which comes first, was
    // empty.
    EXPECT_TRUE(run.out.starts_with(c.says)) << c.arguments << "\n" << run.out;
  }
}

}  // namespace
}  // namespace orvan
