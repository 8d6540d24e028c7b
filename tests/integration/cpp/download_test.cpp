// update_download against the local release service: real TLS, real
// certificate checks, and installers served right, wrong or not at all.
// Time limits are shortened through the client's parameters; no assertion is on timing.
#include <gtest/gtest.h>
#include <unistd.h>  // getpid

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/config.hpp"
#include "install/download.hpp"
#include "orvan-sign/signing.hpp"
#include "os/crypto/crypto.hpp"
#include "os/files/path_join.hpp"
#include "release/client.hpp"
#include "release_service.hpp"
#include "test_platform.hpp"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using itest::ReleaseService;

// The total of three seconds is shorter than the eight of the trickle case, so that download ends
// by the time limit. The other downloads made under these limits, the one sent in pieces included,
// have to finish within it.
constexpr HttpLimits kShortLimits{.connect = std::chrono::seconds(2),
                                  .total = std::chrono::seconds(3)};
// For bodies of 64 MiB from the test service on a busy machine.
constexpr HttpLimits kRoomyLimits{.connect = std::chrono::seconds(2),
                                  .total = std::chrono::seconds(120)};
// These names go both into the signed manifests and into the served paths, so the two agree unless
// a test parts them. They sort as browser, node, shell, which is the order the first test expects
// from names_in.
const std::string kShellFile = "OrvanShellSetup-0.2.0.exe";
const std::string kBrowserFile = "OrvanBrowserSetup-1.4.2.exe";
const std::string kNodeFile = "OrvanNessikNodeSetup.cmd";
// The first line is 29 bytes with its line ending, so this installer has 70029 bytes. The fault
// cases lean on that count: one serves 70030 bytes and another the first 1000.
const std::string kShellInstaller = "MZ stand-in shell installer\r\n" + std::string(70'000, 's');
const std::string kBrowserInstaller =
    "MZ stand-in browser installer\r\n" + std::string(90'000, 'b');
const std::string kNodeScript = "@echo off\r\necho Orvan Nessik Node setup\r\n";

// The key is loaded on the first call and the same object is returned from then on. It signs what
// Publisher writes, and its public half is the publisher key in release_, so manifests signed here
// pass the client's signature check.
const SigningKey& demo_key() {
  static const SigningKey key = load_signing_key(itest::source_dir() / "tests" / "fixtures" /
                                                 "keys" / "demo-publisher.key.pem")
                                    .value();
  return key;
}

// An ofstream doesn't create folders, so the parents are made first. The stream is a temporary and
// closes at the end of its statement, which means the bytes are in the file before a request can
// ask for it.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Binary mode keeps the \r\n in the test files as it is, so the result can be compared byte for
// byte. A file that can't be opened reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder that doesn't exist counts as empty, so a download that fails before creating it passes
// the same check as one that leaves it empty. Directory order is unspecified, hence the sort.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The served folder: signed manifests for the three apps and their files.
class Publisher {
 public:
  explicit Publisher(fs::path root) : root_(std::move(root)) {
    // Wiping the folder also drops the .fault files, re-signed manifests and odd file names of the
    // test before. SetUp relies on this when it assigns a new Publisher over the same root while
    // the service keeps running.
    fs::remove_all(root_);
    publish_shell(kShellInstaller);
    publish_browser(kBrowserInstaller);
    publish_node(kNodeScript);
    // The node's version comes from this listing, because its pin manifest below carries a
    // revision, a file name and a digest but no version.
    write(root_ / "v1" / "kestrin" / "downloads",
          R"({"items":[{"id":"orvan-nessik-node","release":{"version":"2.1.0"}}]})");
  }

  void publish_shell(const std::string& bytes) {
    // Digest and count are taken from the very bytes served, so manifest and file agree. A fault
    // case then changes one side of the pair.
    sign_shell(os::sha256_hex(bytes), bytes.size());
    write(root_ / "downloads" / "orvan-shell" / kShellFile, bytes);
  }
  // Serves the shell's installer under another name, signed with it.
  void publish_shell_as(const std::string& file, const std::string& bytes) {
    sign_shell(os::sha256_hex(bytes), bytes.size(), file);
    // The manifest holds the name as UTF-8. A path built straight from a narrow string would be
    // read in the system code page on Windows, so the name is converted explicitly.
    write(root_ / "downloads" / "orvan-shell" / os::path_from_utf8(file), bytes);
  }
  // Signs these facts for the shell's file, whatever is served.
  void sign_shell(const std::string& digest, std::uint64_t count,
                  const std::string& file = kShellFile) {
    // This replaces release.json and leaves the installer alone, so a case can sign a wrong digest
    // or count while the right bytes are still being served.
    const Json params{{"id", "orvan-shell-windows"},
                      {"name", "Orvan Shell"},
                      {"platform", "windows"},
                      {"version", "0.2.0"},
                      {"file", file},
                      {"sha256", digest},
                      {"bytes", count}};
    write(
        root_ / "downloads" / "orvan-shell" / "release.json",
        write_json(signed_release(demo_key(), "orvan-download-release/1", params).value()).value());
  }
  void publish_browser(const std::string& bytes) {
    // The browser's manifest has its own schema name and its own keys, and its values must stay
    // under these names: installerFile, installerSha256 and installerBytes where the shell has
    // file, sha256 and bytes.
    const Json params{{"version", "1.4.2"},
                      {"installerFile", kBrowserFile},
                      {"installerSha256", os::sha256_hex(bytes)},
                      {"installerBytes", bytes.size()}};
    write(root_ / "downloads" / "orvan-browser-windows" / "latest.json",
          write_json(signed_release(demo_key(), "orvan-browser-windows-release/1", params).value())
              .value());
    write(root_ / "downloads" / "orvan-browser-windows" / kBrowserFile, bytes);
  }
  void publish_node(const std::string& bytes) {
    // A pin is the file name, one blank and the digest in hex. No byte count is signed, so a node
    // script of the wrong length shows up as a digest mismatch, where the shell reports a size
    // mismatch.
    const std::vector<std::string> lines = {kNodeFile + " " + os::sha256_hex(bytes)};
    write(root_ / "downloads" / "orvan-nessik-node" / "PIN_MANIFEST.json",
          write_json(signed_pins(demo_key(), "rev-3", lines).value()).value());
    write(root_ / "downloads" / "orvan-nessik-node" / kNodeFile, bytes);
  }
  // Serves other bytes, or a fault route, under a download's own path.
  void serve(const std::string& relative, const std::string& bytes) {
    // The manifest isn't signed again, so it still describes the bytes published before.
    write(root_ / relative, bytes);
  }
  void misbehave(const std::string& relative, const std::string& route) {
    // The route is written to a file beside the download, for example
    // OrvanShellSetup-0.2.0.exe.fault holding "tls-close-mid-body". The download itself and its
    // manifest stay as they were.
    write(root_ / (relative + ".fault"), route);
  }
  void remove(const std::string& relative) { fs::remove(root_ / relative); }

 private:
  fs::path root_;
};

// Folder and service are shared by a whole suite, because starting a TLS service for every test
// would be slow. Settings, release context and staging slot are plain members, and since gtest
// builds a new fixture object for each test, no staged record carries over.
class DownloadService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test programs that run at the same time out of each other's folders.
    base_ =
        new fs::path(fs::temp_directory_path() / ("orvan-download-it-" + std::to_string(getpid())));
    publisher_ = new Publisher(*base_ / "served");
    service_ = new ReleaseService({.root = *base_ / "served"});
  }
  static void TearDownTestSuite() {
    // The service goes first, so nothing is serving the folder when it is deleted. base_ is still
    // read by remove_all and is therefore freed last.
    delete service_;
    delete publisher_;
    fs::remove_all(*base_);
    delete base_;
  }
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so a service that didn't start is
    // reported with its own text and not as a failed download.
    ASSERT_TRUE(service_->running()) << service_->error();
    // Files staged by an earlier test would break the checks that list the updates folder, above
    // all the one that expects it to be empty after a fault.
    fs::remove_all(data());
    *publisher_ = Publisher(*base_ / "served");
  }

  static fs::path data() { return *base_ / "data"; }
  static fs::path updates() { return data() / "updates"; }

  // Both have to be renewed: download() builds its agent from agent_ at the time of the call, but
  // fetch_json was made from the earlier settings and would go on using the short limits for the
  // manifest.
  void use_limits(HttpLimits limits) {
    agent_ = agent_config(kShellVersion,
                          itest::read_text_file(itest::tls_fixture("test-root-ca.pem")), limits);
    release_.fetch_json = make_fetch_json(agent_);
  }

  // The installed versions, 0.1.0 for the shell and 1.0.0 for the browser, are below the published
  // 0.2.0 and 1.4.2, so there is an update to fetch. The outcome is twofold: the returned JSON,
  // and the record left in slot_, which staged() reads.
  Result<Json> download(std::string_view id, ProgressSink progress = {}) {
    const DownloadContext context{
        .release = release_,
        .build_version = "0.1.0",
        .browser_base_version = [] { return std::string("1.0.0"); },
        .http_agent = [this] { return http_agent(agent_); },
        .local_data_dir = []() -> Result<fs::path> { return data(); },
        .temporary_folder = *base_ / "tmp",
        .progress = std::move(progress),
    };
    return update_download(context, id, slot_);
  }
  // Hands out a copy taken inside the slot's own accessor, so a test can look at the record
  // without holding on to the slot.
  std::optional<Staged> staged() {
    return slot_.with([](std::optional<Staged>& s) noexcept { return s; });
  }
  std::string url(const std::string& path) const { return service_->url(path); }

  static inline fs::path* base_ = nullptr;
  static inline Publisher* publisher_ = nullptr;
  static inline ReleaseService* service_ = nullptr;
  // Members are initialized in the order they are declared, and release_ below makes its
  // fetch_json from agent_, so agent_ must stay above it.
  os::HttpSettings agent_ = agent_config(
      kShellVersion, itest::read_text_file(itest::tls_fixture("test-root-ca.pem")), kShortLimits);
  ReleaseContext release_{.origin = service_->origin(),
                          .publisher_key = public_key_text(demo_key()).value(),
                          .fetch_json = make_fetch_json(agent_)};
  StagingSlot slot_;
};

TEST_F(DownloadService, EachAppsSignedFileIsStagedAsServed) {
  struct Case {
    std::string id, file, bytes;
  };
  // The three downloads share one slot and one updates folder with nothing cleared in between.
  // That is what lets the last check show that a new record replaces the old one while the files
  // add up.
  for (const Case& c : {Case{"orvan-shell-windows", kShellFile, kShellInstaller},
                        Case{"orvan-browser-windows", kBrowserFile, kBrowserInstaller},
                        Case{"orvan-nessik-node", kNodeFile, kNodeScript}}) {
    auto result = download(c.id);
    ASSERT_TRUE(result) << c.id << ": " << result.error();
    EXPECT_EQ((*result)["bytes"], c.bytes.size()) << c.id;
    EXPECT_EQ((*result)["file"], c.file) << c.id;
    EXPECT_EQ(read(updates() / c.file), c.bytes) << c.id;
    ASSERT_TRUE(staged());
    EXPECT_EQ(staged()->id, c.id);
    EXPECT_EQ(staged()->path, updates() / c.file);
    EXPECT_EQ(staged()->sha256, os::sha256_hex(c.bytes));
  }
  // The browser's and the node's records replaced the shell's; every file stays.
  EXPECT_EQ(names_in(updates()), (std::vector<std::string>{kBrowserFile, kNodeFile, kShellFile}));
}

// Blanks, "#", "%" and letters beyond ASCII reach the service as the name
// holds them, and the file is staged under exactly that name.
TEST_F(DownloadService, ANameWithBlanksAndSignsIsRequestedAndStagedAsNamed) {
  // The bytes \xc3\xa9 are "é" in UTF-8. In a URL a bare "#" would start the fragment and a bare
  // "%" an escape, so an unescaped name would ask for a different path.
  for (const std::string file :
       {"Orvan Shell Setup 0.2.0.exe", "setup #2 (100%).exe", "Setup-\xc3\xa9t\xc3\xa9.exe"}) {
    publisher_->publish_shell_as(file, kShellInstaller);
    auto result = download("orvan-shell-windows");
    ASSERT_TRUE(result) << file << ": " << result.error();
    EXPECT_EQ((*result)["file"], file);
    EXPECT_EQ(read(updates() / os::path_from_utf8(file)), kShellInstaller) << file;
    ASSERT_TRUE(staged());
    EXPECT_EQ(staged()->path, updates() / os::path_from_utf8(file));
  }
}

struct ServedFault {
  const char* label;
  std::string id;
  // Runs after SetUp has published the right files, so a case states just its one deviation.
  std::function<void(Publisher&)> arrange;
  std::string error;  // "ORIGIN" stands for the service's origin
  HttpLimits limits = kShortLimits;
};
// gtest finds this by its name and prints the label; without it a failing case would be shown as
// raw bytes.
void PrintTo(const ServedFault& c, std::ostream* os) { *os << c.label; }

class Faults : public DownloadService, public ::testing::WithParamInterface<ServedFault> {};

TEST_P(Faults, FailWithTheirTextKeepTheEarlierRecordAndWriteNothing) {
  // The record names a file that is not created, so the updates folder can still be expected to be
  // empty. Its app is the browser while the cases download the shell or the node, so a record that
  // got replaced would show in the path.
  const Staged earlier{"orvan-browser-windows", "1.4.0", data() / "updates" / "Earlier.exe",
                       std::string(64, 'e')};
  slot_.update([&](std::optional<Staged>& s) noexcept { s = earlier; });
  GetParam().arrange(*publisher_);
  use_limits(GetParam().limits);

  auto result = download(GetParam().id);
  ASSERT_FALSE(result);
  std::string expected = GetParam().error;
  // The cases are built before the service runs, when its port isn't known yet, so the origin is
  // filled in here. "ORIGIN/downloads/…: status code 404" has its first six characters replaced.
  if (expected.starts_with("ORIGIN")) expected.replace(0, 6, service_->origin());
  EXPECT_EQ(result.error(), expected);
  const auto still_staged = staged();
  ASSERT_TRUE(still_staged);
  EXPECT_EQ(still_staged->path, earlier.path);
  // The streamed part is evaluated only when the expectation fails, so front() isn't called on an
  // empty list.
  EXPECT_TRUE(names_in(updates()).empty()) << "left behind: " << names_in(updates()).front();
}

const std::string kShellPath = "downloads/orvan-shell/" + kShellFile;

// Where the transport can't see the TLS session end mid-body, the time limit ends the read.
std::string cut_by_tls_close() {
  return std::string(itest::notices_tls_close_mid_body() ? os::kBodyCutShort : os::kBodyTimedOut);
}
const std::string kNodePath = "downloads/orvan-nessik-node/" + kNodeFile;

INSTANTIATE_TEST_SUITE_P(
    Cases, Faults,
    ::testing::Values(
        ServedFault{"one_byte_more", "orvan-shell-windows",
                    [](Publisher& p) { p.serve(kShellPath, kShellInstaller + "!"); },
                    "download size does not match the signed manifest"},
        ServedFault{"fewer_bytes", "orvan-shell-windows",
                    [](Publisher& p) { p.serve(kShellPath, kShellInstaller.substr(0, 1000)); },
                    "download size does not match the signed manifest"},
        ServedFault{"count_above_the_cap", "orvan-shell-windows",
                    [](Publisher& p) {
                      // A body is never read as far as 67108866 bytes.
                      p.sign_shell(std::string(64, 'a'), 67108866);
                      // The route offers 34 bytes more than were signed, so an uncapped read could
                      // reach the signed count. The signed digest is wrong as well, yet the size
                      // error is expected, which pins the count as the first thing compared.
                      p.misbehave(kShellPath, "big?bytes=67108900");
                    },
                    "download size does not match the signed manifest", kRoomyLimits},
        ServedFault{"node_script_cut_at_the_cap", "orvan-nessik-node",
                    [](Publisher& p) { p.misbehave(kNodePath, "big?bytes=67108900"); },
                    "download does not match the signed manifest", kRoomyLimits},
        ServedFault{"upper_case_signed_digest", "orvan-shell-windows",
                    [](Publisher& p) {
                      // Bytes and count are right and only the case of the hex letters differs, so
                      // this pins the comparison of digests as case-sensitive.
                      std::string digest = os::sha256_hex(kShellInstaller);
                      for (char& c : digest)
                        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                      p.sign_shell(digest, kShellInstaller.size());
                    },
                    "download does not match the signed manifest"},
        ServedFault{"not_found", "orvan-shell-windows", [](Publisher& p) { p.remove(kShellPath); },
                    "ORIGIN/" + kShellPath + ": status code 404"},
        ServedFault{"redirect_not_followed", "orvan-shell-windows",
                    [](Publisher& p) {
                      // The redirect's own short body is taken as the download, and its length
                      // isn't the signed 70029. The node's case below has no signed count, so
                      // there the same behaviour ends in the digest error.
                      p.misbehave(kShellPath, "redirect?to=/downloads/orvan-shell/x.exe");
                    },
                    "download size does not match the signed manifest"},
        ServedFault{
            "redirect_of_the_node_script", "orvan-nessik-node",
            [](Publisher& p) { p.misbehave(kNodePath, "redirect?to=/elsewhere.cmd&code=301"); },
            "download does not match the signed manifest"},
        ServedFault{"body_trickles_past_the_limit", "orvan-nessik-node",
                    [](Publisher& p) { p.misbehave(kNodePath, "trickle?seconds=8"); },
                    "timed out reading response"},
        ServedFault{"tls_session_ended_mid_body", "orvan-shell-windows",
                    [](Publisher& p) { p.misbehave(kShellPath, "tls-close-mid-body"); },
                    cut_by_tls_close()},
        ServedFault{"tls_record_of_garbage_mid_body", "orvan-shell-windows",
                    [](Publisher& p) { p.misbehave(kShellPath, "tls-garbage-mid-body"); },
                    std::string(os::kBodySecureChannelFailed)},
        ServedFault{"plaintext_alert_mid_body", "orvan-shell-windows",
                    [](Publisher& p) { p.misbehave(kShellPath, "tls-alert-mid-body"); },
                    std::string(os::kBodySecureChannelFailed)},
        ServedFault{"last_chunk_never_comes", "orvan-nessik-node",
                    [](Publisher& p) { p.misbehave(kNodePath, "chunked-cut"); },
                    cut_by_tls_close()},
        ServedFault{"chunk_size_too_long", "orvan-nessik-node",
                    [](Publisher& p) { p.misbehave(kNodePath, "chunked-bad-size"); },
                    // Read on past the bad size, the bytes can't match the signed digest.
                    itest::refuses_malformed_chunks()
                        ? std::string(os::kBodyMalformed)
                        : "download does not match the signed manifest"},
        ServedFault{"server_error", "orvan-nessik-node",
                    [](Publisher& p) { p.misbehave(kNodePath, "status/503"); },
                    "ORIGIN/" + kNodePath + ": status code 503"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DownloadService, APlainFileNamedUpdatesStopsTheWriteWithTheSystemsText) {
  // With a plain file in the way, the updates folder can't be created or written into. The error
  // number differs between systems, so the test looks for the " (os error " part of the text and
  // not for a whole message.
  write(updates(), "a plain file");
  auto result = download("orvan-shell-windows");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find(" (os error "), std::string::npos) << result.error();
  EXPECT_FALSE(staged());
  EXPECT_EQ(names_in(data()), std::vector<std::string>{"updates"});
}

// The real client tells of the body piece by piece, on the downloading
// thread, with growing counts up to the whole file, and not after the answer.
TEST_F(DownloadService, ProgressGrowsAsTheBodyComesInPieces) {
  publisher_->misbehave(kShellPath, "pieces?count=5&seconds=1");
  const auto downloading = std::this_thread::get_id();
  bool answered = false;
  std::vector<DownloadProgress> heard;
  auto result = download("orvan-shell-windows", [&](const DownloadProgress& progress) {
    // The flag is set right after download() returns, so a report that comes later fails here. It
    // needs no lock as long as the reports come on this thread, which the next line checks.
    EXPECT_FALSE(answered);
    EXPECT_EQ(std::this_thread::get_id(), downloading);
    heard.push_back(progress);
  });
  answered = true;
  ASSERT_TRUE(result) << result.error();
  // Pieces may be joined on their way, so the five that were sent don't promise five reports. Two
  // are enough to show that the body wasn't reported in one go.
  ASSERT_GE(heard.size(), 2u);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].id, "orvan-shell-windows");
    EXPECT_EQ(heard[i].total, kShellInstaller.size());
    if (i > 0) {
      // Strictly greater: a report that repeats the last count fails too. The first report has
      // nothing before it to compare with.
      EXPECT_GT(heard[i].received, heard[i - 1].received);
    }
  }
  EXPECT_EQ(heard.back().received, kShellInstaller.size());
}

}  // namespace
}  // namespace orvan
