#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "release/manifests.hpp"
#include "release/signature.hpp"
#include "signed_documents.hpp"
#include "tool_run.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using test::FakeService;

TEST(SigningKeys, DemoPrivateKeyGivesThePinnedDemoPublicKey) {
  EXPECT_EQ(public_key_text(test::demo_key()).value(), test::demo_public_key());
}

TEST(SigningKeys, GeneratedKeyIsSavedOwnerOnlyAndReadsBack) {
  fs::path dir = fs::temp_directory_path() / ("orvan-sign-test-" + test::process_tag());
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
  EXPECT_EQ(public_key_text(load_signing_key(pem).value()).value(), public_key);
  fs::remove_all(dir);
}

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
  EXPECT_EQ(block["value"].get<std::string>().size(), 88u);
  EXPECT_TRUE(verify_signed(Json{{"signature", block}}, text, test::demo_public_key()));
}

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

TEST(SignedPins, SignsLinesAsGivenSoTheReaderCanRefuseThem) {
  std::vector<std::string> lines = {test::pin_line("ok.exe"), test::pin_line("my setup.cmd")};
  FakeService service;
  service.answer(kNodePinManifestPath, signed_pins(test::demo_key(), "r", lines).value());
  EXPECT_EQ(test::error_or(read_node_pins(service.context()), ""), "bad pin table line");
}

TEST(SignedPins, LineForAFileIsItsNameAndDigest) {
  fs::path file = fs::temp_directory_path() / ("orvan-pin-" + test::process_tag() + ".cmd");
  std::ofstream(file, std::ios::binary) << "abc";
  EXPECT_EQ(pin_line_for_file(file).value(),
            file.filename().string() + " ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  fs::remove(file);
  EXPECT_FALSE(pin_line_for_file(file));
}

// ---- the orvan-sign program, run as the publisher runs it

using test::ToolRun;

ToolRun run_tool(const std::string& arguments) { return test::run_program(ORVAN_SIGN_TOOL, arguments); }

std::string fixture_path(const std::string& relative) { return std::string(ORVAN_TEST_FIXTURES) + "/" + relative; }

class OrvanSignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvan-sign-tool-" + test::process_tag());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(OrvanSignTool, PubkeyPrintsTheDemoPublicKeyText) {
  ToolRun run = run_tool("pubkey " + fixture_path("keys/demo-publisher.key.pem"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, test::demo_public_key() + "\n");
}

TEST_F(OrvanSignTool, KeygenWritesAKeyWhosePubkeyItPrinted) {
  std::string pem = (dir_ / "k.pem").string();
  ToolRun made = run_tool("keygen " + pem);
  ASSERT_EQ(made.status, 0);
  EXPECT_EQ(made.out.size(), 89u);
  EXPECT_EQ(run_tool("pubkey " + pem).out, made.out);
  EXPECT_EQ(run_tool("keygen " + pem).status, 1);  // exists: refused
}

TEST_F(OrvanSignTool, ReleaseManifestIsBelievedByTheReader) {
  std::string params = write("params.json", test::shell_params().dump());
  ToolRun run = run_tool("release --key " + fixture_path("keys/demo-publisher.key.pem") +
                     " --schema orvan-download-release/1 " + params);
  ASSERT_EQ(run.status, 0);
  FakeService service;
  service.answer(kShellManifestPath, Json::parse(run.out));
  Result<ReleaseInfo> info = read_shell_release(service.context(), "0.1.0");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->version, "0.2.0");
}

TEST_F(OrvanSignTool, BrowserReleaseAndRefusals) {
  std::string key = " --key " + fixture_path("keys/demo-publisher.key.pem");
  std::string params = write("b.json", test::browser_params().dump());
  ToolRun run = run_tool("release" + key + " --schema orvan-browser-windows-release/1 " + params);
  ASSERT_EQ(run.status, 0);
  FakeService service;
  service.answer(kBrowserManifestPath, Json::parse(run.out));
  EXPECT_TRUE(read_browser_release(service.context(), "1.0.0"));

  std::string unsignable = write("u.json", R"({"version":"1","installerFile":"a.exe","installerSha256":"x"})");
  EXPECT_EQ(run_tool("release" + key + " --schema orvan-browser-windows-release/1 " + unsignable).status, 1);
  EXPECT_EQ(run_tool("release" + key + " --schema nope/1 " + params).status, 1);
  EXPECT_EQ(run_tool("release" + key + " " + params).status, 2);  // no schema
  EXPECT_EQ(run_tool("release --key " + write("bad.pem", "x") + " --schema orvan-browser-windows-release/1 " +
                     params).status, 1);
}

TEST_F(OrvanSignTool, RawPinLinesAreSignedAsGiven) {
  ToolRun run = run_tool("pins --key " + fixture_path("keys/demo-publisher.key.pem") +
                         " --revision r --line \"my setup.cmd " + std::string(64, 'a') + "\"");
  ASSERT_EQ(run.status, 0);
  FakeService service;
  service.answer(kNodePinManifestPath, Json::parse(run.out));
  EXPECT_EQ(test::error_or(read_node_pins(service.context()), ""), "bad pin table line");
}

TEST_F(OrvanSignTool, PinManifestIsBelievedByTheReader) {
  std::string setup = write("OrvanNessikNodeSetup.cmd", "@echo off\r\n");
  ToolRun run = run_tool("pins --key " + fixture_path("keys/demo-publisher.key.pem") + " --revision rev-7 " + setup +
                     " --line \"node.exe " + std::string(64, 'B') + "\"");
  ASSERT_EQ(run.status, 0);
  FakeService service;
  service.answer(kNodePinManifestPath, Json::parse(run.out));
  Result<NodePins> pins = read_node_pins(service.context());
  ASSERT_TRUE(pins) << pins.error();
  ASSERT_EQ(pins->pins.size(), 2u);
  EXPECT_EQ(pins->pins[0].name, "OrvanNessikNodeSetup.cmd");
  EXPECT_EQ(pins->pins[0].sha256, sha256_hex("@echo off\r\n"));
  EXPECT_EQ(pins->pins[1].name, "node.exe");
  EXPECT_EQ(pins->revision, "rev-7");
  EXPECT_EQ(run_tool("pins --key " + fixture_path("keys/demo-publisher.key.pem") + " --revision r").status,
            2);  // no table at all
  EXPECT_EQ(run_tool("pins --key " + fixture_path("keys/demo-publisher.key.pem") + " --revision r " +
                     (dir_ / "missing.cmd").string()).status, 1);
}

}  // namespace
}  // namespace orvan
