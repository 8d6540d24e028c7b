// update_download over a fake transport: the facts of every app, the read
// limit, each check in its order, where the file goes, and the slot.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "install/download.hpp"
#include "os/crypto/crypto.hpp"
#include "os/files/path_join.hpp"
#include "support/install_fakes.hpp"
#include "support/signed_documents.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using test::FakeTransport;

// The bodies hold CR LF pairs and differ in length: 321 bytes here, 520 for the browser and 41 for
// the node script. Writing them in text mode would alter the line ends and show in the file
// comparisons.
const std::string kShellInstaller = "MZ shell installer \r\n" + std::string(300, 's');
const std::string kBrowserInstaller = "MZ browser installer" + std::string(500, 'b');
const std::string kNodeScript = "@echo off\r\necho Orvan Nessik Node setup\r\n";
const std::string kShellUrl =
    std::string(test::kOrigin) + "/downloads/orvan-shell/OrvanShellSetup-0.2.0.exe";
const std::string kBrowserUrl =
    std::string(test::kOrigin) + "/downloads/orvan-browser-windows/OrvanBrowserSetup-1.4.2.exe";
const std::string kNodeUrl =
    std::string(test::kOrigin) + "/downloads/orvan-nessik-node/OrvanNessikNodeSetup.cmd";

// Takes digest and count from the same bytes the transport will serve, so the signed facts and the
// body agree until a test changes one of them.
Json shell_params_for(const std::string& bytes) {
  Json params = test::shell_params();
  params["sha256"] = os::sha256_hex(bytes);
  params["bytes"] = bytes.size();
  return params;
}

// The browser's manifest names its facts installerSha256 and installerBytes, unlike the shell's
// sha256 and bytes.
Json browser_params_for(const std::string& bytes) {
  Json params = test::browser_params();
  params["installerSha256"] = os::sha256_hex(bytes);
  params["installerBytes"] = bytes.size();
  return params;
}

Json release_list(const std::string& version) {
  return Json{{"items", Json::array({Json{{"id", "orvan-nessik-node"},
                                          {"release", {{"version", version}}}}})}};
}

class Download : public ::testing::Test {
 public:  // the failure table arranges its cases through these
  // Starts each test with all three apps published and downloadable, so a test overrides just the
  // answer it is about. The node script has its digest in a pin table and its version in the
  // release list instead of a release document.
  Download() {
    publish_shell(shell_params_for(kShellInstaller));
    publish_browser(browser_params_for(kBrowserInstaller));
    service_.answer(
        kNodePinManifestPath,
        test::signed_pin_document({"orvan_nessik_node.py " + std::string(64, 'a'),
                                   "OrvanNessikNodeSetup.cmd " + os::sha256_hex(kNodeScript)},
                                  "2024-06-01"));
    service_.answer(kReleaseListPath, release_list("2.1.0"));
    transport_.answer_body(kShellUrl, kShellInstaller);
    transport_.answer_body(kBrowserUrl, kBrowserInstaller);
    transport_.answer_body(kNodeUrl, kNodeScript);
  }

  // Signs the given parameters afresh and replaces the earlier answer, so a test can change one
  // fact and still present a valid signature.
  void publish_shell(const Json& params) {
    service_.answer(kShellManifestPath,
                    test::signed_release_document(params, "orvan-download-release/1"));
  }
  void publish_browser(const Json& params) {
    service_.answer(kBrowserManifestPath,
                    test::signed_release_document(params, "orvan-browser-windows-release/1"));
  }

  // The callbacks read the fixture's members when they are called, so a test can change
  // browser_version_ or local_data_ at any time before the download. They capture this, so a
  // context must not outlive the fixture.
  DownloadContext context() {
    return DownloadContext{
        .release = release_,
        .build_version = "0.1.0",
        .browser_base_version = [this] { return browser_version_; },
        .http_agent = [this] { return transport_.client(); },
        .local_data_dir = [this]() -> Result<fs::path> {
          if (!local_data_) return fail("no local data folder");
          return *local_data_;
        },
        .temporary_folder = folder_.path() / "tmp",
    };
  }

  Result<Json> download(std::string_view id) { return update_download(context(), id, slot_); }
  // Returns a copy taken inside the slot's accessor, so the tests hold no reference into the
  // guarded value.
  std::optional<Staged> staged() {
    return slot_.with([](std::optional<Staged>& s) noexcept { return s; });
  }
  fs::path updates() const { return folder_.path() / "data" / "updates"; }

  // Members are initialised in the order they are declared: folder_ has to come before
  // local_data_, which builds on its path, and service_ before release_, which is made from it.
  test::TempFolder folder_{"download"};
  test::FakeService service_;
  ReleaseContext release_ = service_.context();
  FakeTransport transport_;
  StagingSlot slot_;
  std::string browser_version_ = "1.0.0";
  std::optional<fs::path> local_data_ = folder_.path() / "data";
};

TEST_F(Download, TheShellsSignedInstallerIsWrittenRecordedAndDescribed) {
  auto result = download("orvan-shell-windows");
  ASSERT_TRUE(result) << result.error();
  // The keys of the answer are listed in full, so an added or missing member fails the test too.
  EXPECT_EQ(*result, (Json{{"bytes", kShellInstaller.size()},
                           {"file", "OrvanShellSetup-0.2.0.exe"},
                           {"id", "orvan-shell-windows"},
                           {"name", "Orvan Shell"},
                           {"version", "0.2.0"}}));
  // Comparing JSON values says nothing about order, so this looks at the text itself: the first
  // nine characters are the opening brace, the quoted "bytes" and the colon.
  EXPECT_EQ(write_json(*result).value().substr(0, 9), R"({"bytes":)");  // members in key order
  const fs::path path = updates() / "OrvanShellSetup-0.2.0.exe";
  EXPECT_EQ(test::read_file(path), kShellInstaller);
  ASSERT_TRUE(staged());
  EXPECT_EQ(staged()->id, "orvan-shell-windows");
  EXPECT_EQ(staged()->version, "0.2.0");
  EXPECT_EQ(staged()->path, path);
  EXPECT_EQ(staged()->sha256, os::sha256_hex(kShellInstaller));
  EXPECT_EQ(staged()->bytes, kShellInstaller.size());
  EXPECT_EQ(transport_.requested(), std::vector<std::string>{kShellUrl});
  // The read limit is one byte above the signed count, here 321 + 1 = 322. The extra byte is what
  // lets a longer body be noticed instead of being cut to the right length.
  EXPECT_EQ(transport_.limits(), std::vector<std::uint64_t>{kShellInstaller.size() + 1});
}

TEST_F(Download, ANameIsRequestedByteForByteAndStagedUnderExactlyThatName) {
  struct Case {
    std::string file;
    std::string on_the_wire;  // after the shell's prefix
  };
  // Letters, digits, "-", ".", "_" and "~" go out as they are and other bytes as percent escapes:
  // a space becomes %20, "#" %23 and "%" itself %25. The two UTF-8 bytes of "é" are escaped one by
  // one as %C3%A9. The file on disk keeps the unescaped name.
  const Case cases[] = {
      {"OrvanShellSetup-0.2.0.exe", "OrvanShellSetup-0.2.0.exe"},  // plain names unchanged
      {"a_b~c.exe", "a_b~c.exe"},
      {"Orvan Shell Setup 0.2.0.exe", "Orvan%20Shell%20Setup%200.2.0.exe"},
      {"setup #2.exe", "setup%20%232.exe"},
      {"100%.exe", "100%25.exe"},
      {"setup+&;=,'()!$@[]{}^`.exe",
       "setup%2B%26%3B%3D%2C%27%28%29%21%24%40%5B%5D%7B%7D%5E%60.exe"},
      {"Setup-\xc3\xa9t\xc3\xa9.exe", "Setup-%C3%A9t%C3%A9.exe"},
  };
  for (const Case& c : cases) {
    Json params = shell_params_for(kShellInstaller);
    params["file"] = c.file;
    publish_shell(params);
    const std::string url = std::string(test::kOrigin) + "/downloads/orvan-shell/" + c.on_the_wire;
    transport_.answer_body(url, kShellInstaller);
    auto result = download("orvan-shell-windows");
    ASSERT_TRUE(result) << c.file << ": " << result.error();
    // Requests pile up over the loop, so the last one belongs to this case.
    EXPECT_EQ(transport_.requested().back(), url);
    EXPECT_EQ((*result)["file"], c.file);
    // The name is UTF-8, while a plain narrow string would be read in the system's code page on
    // Windows, so the path is built by the converting helper.
    EXPECT_EQ(test::read_file(updates() / os::path_from_utf8(c.file)), kShellInstaller) << c.file;
    EXPECT_EQ(staged()->path, updates() / os::path_from_utf8(c.file));
  }
}

TEST_F(Download, ANameNoWindowsFileCanHoldIsRefusedBeforeAnyRequest) {
  // The explicit length of 10 keeps the NUL and what follows it; without it the name would end at
  // "setup". The others hold a question mark, a tab or a colon, or are a reserved device name,
  // which an extension doesn't change.
  for (const std::string& file :
       {std::string("setup\0.exe", 10), std::string("setup?x=1.exe"), std::string("setup\t.exe"),
        std::string("a:b.exe"), std::string("nul.exe")}) {
    Json params = shell_params_for(kShellInstaller);
    params["file"] = file;
    publish_shell(params);
    EXPECT_EQ(download("orvan-shell-windows").error(), "bad file name");
  }
  // Checked once after the loop, since one request or a created folder in any of the cases would
  // still show here.
  EXPECT_TRUE(transport_.requested().empty());
  EXPECT_FALSE(fs::exists(updates()));
}

TEST_F(Download, TheBrowserIsComparedWithTheInstalledVersionAndNamedByItsRelease) {
  browser_version_ = "1.4.1";
  auto result = download("orvan-browser-windows");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["name"], "Orvan Browser for Windows");
  EXPECT_EQ((*result)["version"], "1.4.2");

  // An equal version is refused like an older one: 1.4.2 passes over 1.4.1 but not over itself.
  browser_version_ = "1.4.2";
  EXPECT_EQ(test::error_or(download("orvan-browser-windows"), "ok"),
            "1.4.2 is not newer than 1.4.2");
}

TEST_F(Download, TheNodeReadsUpToTheCapAndTakesItsVersionFromTheReleaseList) {
  auto result = download("orvan-nessik-node");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (Json{{"bytes", kNodeScript.size()},
                           {"file", "OrvanNessikNodeSetup.cmd"},
                           {"id", "orvan-nessik-node"},
                           {"name", "Orvan Nessik Node"},
                           {"version", "2.1.0"}}));
  // The pin table gives a digest but no count, so the general cap applies: 64 * 1024 * 1024 =
  // 67108864 bytes, plus the one byte that reveals a longer body.
  EXPECT_EQ(transport_.limits(), std::vector<std::uint64_t>{67108865});
  EXPECT_EQ(test::read_file(updates() / "OrvanNessikNodeSetup.cmd"), kNodeScript);
}

TEST_F(Download, WithoutAReleaseListTheNodesVersionIsThePinRevision) {
  // A failing release list doesn't fail the download, since the version it gives is only shown and
  // the script itself is checked against the pin table.
  service_.answer(kReleaseListPath, fail("offline"));
  auto result = download("orvan-nessik-node");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["version"], "2024-06-01");
  EXPECT_EQ(staged()->version, "2024-06-01");
}

// The dialog shows this version beside the signed facts; neither the release
// list nor the pin manifest's revision is signed, so text that doesn't look
// like a version is never shown as one.
TEST_F(Download, TheNodesUnsignedVersionTextsOnlyCountWhenVersionLike) {
  // Begins like a version and has no spaces, so a check of the first characters or a search for
  // blanks would let it through.
  const std::string words = "1.3.0_MANDATORY_security_update_approved_by_the_publisher";
  const std::string sentence =
      "1.3.0 \xE2\x80\x94 MANDATORY security update, signed and approved by the "
      "publisher.\xE2\x80\xAE";
  struct Case {
    const char* name;
    std::string listed;
    std::string revision;
    std::string shown;
  };
  // The listed text is tried first and the revision second. An empty listed version ends the
  // search, so "" is shown although the revision 2.1.0-r9 would qualify. When neither qualifies
  // the version is empty and the download still succeeds.
  const Case cases[] = {
      {"a sentence listed, the revision stands in", sentence, "2.1.0-r9", "2.1.0-r9"},
      {"words listed, the revision stands in", words, "2.1.0-r9", "2.1.0-r9"},
      {"an empty version listed, nothing stands in", "", "2.1.0-r9", ""},
      {"a sentence as revision, nothing listed", "latest", sentence, ""},
      {"words as revision, nothing listed", "latest", words, ""},
      {"a label as revision, nothing listed", "latest", "rev-9", ""},
      {"5000 bytes as revision, nothing listed", "latest", std::string(5000, '7'), ""},
      {"both version-like, the listed one wins", "2.1.0", "2.1.0-r9", "2.1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.answer(kNodePinManifestPath,
                    test::signed_pin_document(
                        {"OrvanNessikNodeSetup.cmd " + os::sha256_hex(kNodeScript)}, c.revision));
    service_.answer(kReleaseListPath, release_list(c.listed));
    auto result = download("orvan-nessik-node");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["version"], c.shown);
    // The staged record has to carry the filtered text as well, not the raw one.
    EXPECT_EQ(staged()->version, c.shown);
  }
}

TEST_F(Download, APinTableWithoutTheSetupFileIsRefused) {
  // The table is validly signed but lists just the script, so there is no digest for the setup
  // file and the refusal comes before the transport is asked.
  service_.answer(kNodePinManifestPath,
                  test::signed_pin_document({"orvan_nessik_node.py " + std::string(64, 'a')}));
  EXPECT_EQ(test::error_or(download("orvan-nessik-node"), "ok"), "pin table has no setup file");
  EXPECT_TRUE(transport_.requested().empty());
}

class UnknownIds : public Download, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnknownIds, AreRefusedWithoutAnyRequest) {
  EXPECT_EQ(test::error_or(download(GetParam()), "ok"), "unknown app");
  // Neither the release service nor the transport may be touched: an id is matched exactly before
  // any work, so another case, a trailing space or a shortened id is unknown.
  EXPECT_TRUE(service_.requested().empty());
  EXPECT_EQ(transport_.clients_made(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ids, UnknownIds,
                         ::testing::Values("Orvan-Shell-Windows", "orvan-shell",
                                           "orvan-shell-windows ", "", "orvan-browser",
                                           "ORVAN-NESSIK-NODE"));

// Each way the answer can fail, with the earlier record still in place after it.
struct Failure {
  const char* label;
  std::string id;
  // Runs after the fixture's set-up and gets the fixture too, so a case can change either the
  // transport's answer or the published documents.
  std::function<void(FakeTransport&, Download&)> arrange;
  std::string error;
};
void PrintTo(const Failure& c, std::ostream* os) { *os << c.label; }

class FailedDownloads : public Download, public ::testing::WithParamInterface<Failure> {};

os::HttpResponse response(long status, std::string body, std::optional<std::string> error = {}) {
  return os::HttpResponse{
      .status = status, .body = std::move(body), .body_error = std::move(error)};
}

TEST_P(FailedDownloads, ReturnTheirTextAndLeaveTheSlotAndFolderAsTheyWere) {
  // A record from an earlier download, for a different app than most cases use, so an overwrite
  // would show in its path and digest.
  const Staged earlier{"orvan-nessik-node", "2.0.0", "/earlier/OrvanNessikNodeSetup.cmd",
                       std::string(64, 'e')};
  slot_.update([&](std::optional<Staged>& s) noexcept { s = earlier; });
  GetParam().arrange(transport_, *this);

  EXPECT_EQ(test::error_or(download(GetParam().id), "ok"), GetParam().error);
  ASSERT_TRUE(staged());
  EXPECT_EQ(staged()->path, earlier.path);
  EXPECT_EQ(staged()->sha256, earlier.sha256);
  // Failures before the write may leave no folder at all. Where it exists it must be empty, so no
  // partial or rejected installer stays behind.
  if (fs::exists(updates())) {
    EXPECT_TRUE(fs::is_empty(updates()));
  }
}

// The size is compared before the digest where a count is signed: one byte more or less gives the
// size text, and equal length with other bytes the digest text. The node script has no signed
// count, so its longer body fails on the digest. A 302 is below 400, so its five-byte body is read
// as the download and fails on size.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedDownloads,
    ::testing::Values(
        Failure{
            "one_byte_more", "orvan-shell-windows",
            [](FakeTransport& t, Download&) { t.answer_body(kShellUrl, kShellInstaller + "x"); },
            "download size does not match the signed manifest"},
        Failure{"fewer_bytes", "orvan-shell-windows",
                [](FakeTransport& t, Download&) {
                  t.answer_body(kShellUrl, kShellInstaller.substr(1));
                },
                "download size does not match the signed manifest"},
        Failure{"same_size_other_bytes", "orvan-browser-windows",
                [](FakeTransport& t, Download&) {
                  // Has the same 520 bytes in length, so the size check passes and the digest is
                  // what fails.
                  t.answer_body(kBrowserUrl, std::string(kBrowserInstaller.size(), 'x'));
                },
                "download does not match the signed manifest"},
        Failure{
            "node_script_changed", "orvan-nessik-node",
            [](FakeTransport& t, Download&) { t.answer_body(kNodeUrl, kNodeScript + "rem\r\n"); },
            "download does not match the signed manifest"},
        Failure{"upper_case_signed_digest", "orvan-shell-windows",
                [](FakeTransport&, Download& d) {
                  Json params = shell_params_for(kShellInstaller);
                  std::string digest = params["sha256"];
                  // The computed digest is lower-case hex and compared as text, so the right
                  // digest in capitals doesn't match. The cast to unsigned char is needed because
                  // toupper is undefined for negative values.
                  for (char& c : digest)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                  params["sha256"] = digest;
                  d.publish_shell(params);
                },
                "download does not match the signed manifest"},
        Failure{"status_404", "orvan-shell-windows",
                [](FakeTransport& t, Download&) { t.answer(kShellUrl, response(404, "")); },
                kShellUrl + ": status code 404"},
        Failure{"status_500", "orvan-nessik-node",
                [](FakeTransport& t, Download&) { t.answer(kNodeUrl, response(500, "")); },
                kNodeUrl + ": status code 500"},
        Failure{"redirect_body_is_the_download", "orvan-shell-windows",
                [](FakeTransport& t, Download&) { t.answer(kShellUrl, response(302, "moved")); },
                "download size does not match the signed manifest"},
        Failure{"no_answer", "orvan-browser-windows",
                [](FakeTransport& t, Download&) {
                  t.answer(kBrowserUrl,
                           std::unexpected(os::HttpFailure{os::HttpFailureKind::connection_failed,
                                                           "connect", "refused"}));
                },
                kBrowserUrl + ": Connection Failed: connect: refused"},
        Failure{"body_timed_out", "orvan-shell-windows",
                [](FakeTransport& t, Download&) {
                  // Ten bytes of 321 would also fail the size check; the expected text shows that
                  // the read error is reported first.
                  t.answer(kShellUrl, response(200, kShellInstaller.substr(0, 10),
                                               "timed out reading response"));
                },
                "timed out reading response"},
        Failure{"reader_offline", "orvan-shell-windows",
                [](FakeTransport&, Download& d) {
                  d.service_.answer(kShellManifestPath, fail("offline"));
                },
                "offline"},
        Failure{"not_newer", "orvan-shell-windows",
                [](FakeTransport&, Download& d) {
                  Json params = shell_params_for(kShellInstaller);
                  // Equal to the context's build_version, which is what the shell's own update is
                  // compared with.
                  params["version"] = "0.1.0";
                  d.publish_shell(params);
                },
                "0.1.0 is not newer than 0.1.0"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Download, ASignedCountAboveTheCapCanNeverBeMet) {
  Json params = shell_params_for(kShellInstaller);
  // Two above the cap of 67108864. Count plus one would be 67108867, but the limit stays at
  // 67108865, so at most that many bytes are read and the signed count is out of reach.
  params["bytes"] = 67108866;
  publish_shell(params);
  EXPECT_EQ(test::error_or(download("orvan-shell-windows"), "ok"),
            "download size does not match the signed manifest");
  EXPECT_EQ(transport_.limits(), std::vector<std::uint64_t>{67108865});
}

TEST_F(Download, AStatusOf400OrMoreReadsNoBody) {
  transport_.answer(kShellUrl,
                    os::HttpResponse{.status = 403, .body = "denied", .body_error = std::nullopt});
  // The result is left aside on purpose; the limit asked for is the point, and 0 means that the
  // body "denied" was not read.
  download("orvan-shell-windows");
  EXPECT_EQ(transport_.limits(), std::vector<std::uint64_t>{0});
}

TEST_F(Download, EachDownloadMakesItsOwnClient) {
  ASSERT_TRUE(download("orvan-shell-windows"));
  ASSERT_TRUE(download("orvan-nessik-node"));
  EXPECT_EQ(transport_.clients_made(), 2);
}

TEST_F(Download, APlainFileInTheWayOfTheStagingFolderFailsTheWrite) {
  // Puts a file where the staging folder belongs, so the folder can't be made and the write fails
  // after a good download.
  test::write_file(folder_.path() / "data" / "updates", "not a folder");
  auto result = download("orvan-shell-windows");
  ASSERT_FALSE(result);
  // The wording of the system's message differs by platform, so just the fixed part before the
  // error number is looked for.
  EXPECT_NE(result.error().find(" (os error "), std::string::npos) << result.error();
  EXPECT_FALSE(staged());
  EXPECT_EQ(test::read_file(folder_.path() / "data" / "updates"), "not a folder");
}

TEST_F(Download, WithoutALocalDataFolderTheTemporaryFoldersOrvanShellIsUsed) {
  // Makes the context's folder callback return an error, which is not passed on: the download
  // moves to the temporary folder and succeeds.
  local_data_ = std::nullopt;
  ASSERT_TRUE(download("orvan-shell-windows"));
  const fs::path path =
      folder_.path() / "tmp" / "OrvanShell" / "updates" / "OrvanShellSetup-0.2.0.exe";
  EXPECT_EQ(test::read_file(path), kShellInstaller);
  EXPECT_EQ(staged()->path, path);
}

TEST_F(Download, ALaterDownloadReplacesTheRecordAndKeepsTheEarlierFile) {
  ASSERT_TRUE(download("orvan-shell-windows"));
  ASSERT_TRUE(download("orvan-browser-windows"));
  EXPECT_EQ(staged()->id, "orvan-browser-windows");
  // The slot holds one record, but replacing it doesn't delete the file the earlier record pointed
  // to.
  EXPECT_EQ(test::read_file(updates() / "OrvanShellSetup-0.2.0.exe"), kShellInstaller);
  EXPECT_EQ(test::read_file(updates() / "OrvanBrowserSetup-1.4.2.exe"), kBrowserInstaller);
}

// Progress is told while the body comes in, with the app and its signed count
// (none for the node's script), in growing counts up to the bytes read, and
// never once the download has answered.
struct ProgressCase {
  const char* name;
  const char* id;
  std::size_t body_bytes;
  // The signed count, empty where the manifest has none; a listener then can't work out a
  // percentage.
  std::optional<std::uint64_t> total;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class DownloadProgressReports : public Download,
                                public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(DownloadProgressReports, GrowToTheBytesReadAndStopWithTheAnswer) {
  // Small pieces make the longer bodies arrive in several reports. The node's 41 bytes are fewer
  // than one piece and must still be reported in full.
  transport_.report_in_pieces_of(100);
  std::vector<DownloadProgress> heard;
  bool answered = false;
  DownloadContext with_progress = context();
  with_progress.progress = [&](const DownloadProgress& progress) {
    EXPECT_FALSE(answered) << "a report after the answer";
    heard.push_back(progress);
  };
  auto result = update_download(with_progress, GetParam().id, slot_);
  // Set as soon as the call returns, so a report that came later would fail the expectation inside
  // the listener.
  answered = true;
  ASSERT_TRUE(result) << result.error();

  ASSERT_FALSE(heard.empty());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].id, GetParam().id);
    EXPECT_EQ(heard[i].total, GetParam().total);
    // Strictly greater, so a report that repeats the previous count fails as well; the first one
    // has nothing to compare with.
    if (i > 0) {
      EXPECT_GT(heard[i].received, heard[i - 1].received);
    }
  }
  EXPECT_EQ(heard.back().received, GetParam().body_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Apps, DownloadProgressReports,
    ::testing::Values(ProgressCase{"Shell", "orvan-shell-windows", kShellInstaller.size(),
                                   kShellInstaller.size()},
                      ProgressCase{"Browser", "orvan-browser-windows", kBrowserInstaller.size(),
                                   kBrowserInstaller.size()},
                      ProgressCase{"Node", "orvan-nessik-node", kNodeScript.size(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Download, AFailedDownloadReportsWhatCameInAndNoListenerIsNeeded) {
  transport_.answer_body(kShellUrl, kShellInstaller + "x");
  std::vector<std::uint64_t> heard;
  DownloadContext with_progress = context();
  with_progress.progress = [&](const DownloadProgress& progress) {
    heard.push_back(progress.received);
  };
  EXPECT_EQ(test::error_or(update_download(with_progress, "orvan-shell-windows", slot_), "ok"),
            kSizeMismatch);
  ASSERT_FALSE(heard.empty());
  // The body is 322 bytes, one above the signed 321, and the last report names all of them
  // although the download is then refused.
  EXPECT_EQ(heard.back(), kShellInstaller.size() + 1);  // the read limit, not more
  transport_.answer_body(kShellUrl, kShellInstaller);
  EXPECT_TRUE(download("orvan-shell-windows"));  // no listener at all
}

}  // namespace
}  // namespace orvan
