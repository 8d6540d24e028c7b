// The download checks over a fake transport: the signed size, the digest
// compare and the read limit, for each app. The fake publisher signs a
// manifest with the count and digest the input gives (or the served body's
// own), the fake transport serves the input's body, status and failure, and
// the outcome is compared with what the checks must decide. Input, read by
// FuzzedDataProvider: the app, a flags byte, a status, a count, a digest
// text, then the body.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "install/download.hpp"
#include "os/crypto/crypto.hpp"
#include "support/install_fakes.hpp"
#include "support/signed_documents.hpp"

namespace {

namespace fs = std::filesystem;
using orvan::Json;

constexpr const char* kIds[] = {"orvan-shell-windows", "orvan-browser-windows", "orvan-nessik-node",
                                "orvan-shell"};

struct Case {
  int app = 0;
  bool own_count = false;   // sign the body's own size, not the input's count
  bool own_digest = false;  // sign the body's own digest, not the input's text
  bool body_error = false;
  bool no_answer = false;
  long status = 200;
  std::uint64_t count = 0;
  std::string digest;
  std::string body;
};

Case read_case(FuzzedDataProvider& input) {
  Case c;
  c.app = input.ConsumeIntegralInRange<int>(0, 3);
  const auto flags = input.ConsumeIntegral<std::uint8_t>();
  c.own_count = (flags & 1) != 0;
  c.own_digest = (flags & 2) != 0;
  c.body_error = (flags & 4) != 0;
  c.no_answer = (flags & 8) != 0;
  const long status = input.ConsumeIntegralInRange<long>(100, 599);
  c.status = (flags & 16) != 0 ? status : 200;
  c.count = input.ConsumeIntegral<std::uint64_t>();
  c.digest = input.ConsumeBytesAsString(64);
  c.body = input.ConsumeRemainingBytesAsString();
  if (c.own_count) c.count = c.body.size();
  if (c.own_digest) c.digest = orvan::os::sha256_hex(c.body);
  return c;
}

// The manifest of the case's app, as the publisher would sign it; nothing when
// its facts can't be signed (those documents are fuzz_manifests' part).
bool publish(const Case& c, orvan::test::FakeService& service) {
  try {
    if (c.app == 0) {
      Json params = orvan::test::shell_params();
      params["sha256"] = c.digest;
      params["bytes"] = c.count;
      service.answer(orvan::kShellManifestPath,
                     orvan::test::signed_release_document(params, "orvan-download-release/1"));
    } else if (c.app == 1) {
      Json params = orvan::test::browser_params();
      params["installerSha256"] = c.digest;
      params["installerBytes"] = c.count;
      service.answer(orvan::kBrowserManifestPath, orvan::test::signed_release_document(
                                                      params, "orvan-browser-windows-release/1"));
    } else if (c.app == 2) {
      service.answer(
          orvan::kNodePinManifestPath,
          orvan::test::signed_pin_document({"orvan_nessik_node.py " + std::string(64, 'a'),
                                            "OrvanNessikNodeSetup.cmd " + c.digest}));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "download check fault: %s\n", what);
  std::abort();
}

const fs::path& work_folder() {
  static const orvan::test::TempFolder folder("fuzz-download");
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const Case c = read_case(input);
  orvan::test::FakeService service;
  if (!publish(c, service)) return 0;
  const orvan::ReleaseContext release = service.context();
  orvan::test::FakeTransport transport;
  const fs::path data_folder = work_folder() / "data";
  const orvan::DownloadContext context{
      .release = release,
      .build_version = "0.1.0",
      .browser_base_version = [] { return std::string("1.0.0"); },
      .http_agent = [&transport] { return transport.client(); },
      .local_data_dir = [&]() -> orvan::Result<fs::path> { return data_folder; },
      .temporary_folder = work_folder() / "tmp",
  };
  const std::string id = kIds[c.app];

  // What the manifest reader made of the signed facts; they must be the ones signed.
  const auto facts = orvan::download_facts(context, id);
  if (facts) {
    if (facts->sha256 != c.digest) fault("the facts' digest is not the signed one");
    if (c.app < 2 && facts->bytes != c.count) fault("the facts' count is not the signed one");
    if (c.app == 2 && facts->bytes) fault("the node's facts have a count");
    if (c.no_answer) {
      transport.answer(facts->url, std::unexpected(orvan::os::HttpFailure{}));
    } else {
      transport.answer(
          facts->url,
          orvan::os::HttpResponse{
              .status = c.status,
              .body = c.body,
              .body_error = c.body_error ? std::optional<std::string>("reset (os error 104)")
                                         : std::nullopt});
    }
  } else if (c.app == 3 && facts.error() != orvan::kUnknownApp) {
    fault("an unknown id is not answered as one");
  }

  orvan::StagingSlot slot;
  const auto result = orvan::update_download(context, id, slot);

  // What the checks must decide: the body is read up to one byte past the
  // signed count (or the cap), and only a whole body of the signed size and
  // digest passes.
  std::uint64_t limit = orvan::kInstallerReadLimit;
  if (facts && facts->bytes) limit = std::min(*facts->bytes, orvan::kInstallerReadLimit - 1) + 1;
  const bool refused = c.status >= 400;
  const std::string seen = refused ? std::string() : c.body.substr(0, limit);
  const bool must_pass = facts && !c.no_answer && !refused && !c.body_error &&
                         (!facts->bytes || seen.size() == *facts->bytes) &&
                         orvan::os::sha256_hex(seen) == c.digest;
  if (facts && !c.no_answer &&
      transport.limits() != std::vector<std::uint64_t>{refused ? 0 : limit})
    fault("the body was read with the wrong limit");
  if (result.has_value() != must_pass)
    fault(must_pass ? "a good download failed" : "a bad download passed");

  const auto staged = slot.with([](std::optional<orvan::Staged>& s) noexcept { return s; });
  const fs::path file = data_folder / "updates" / (facts ? facts->file : std::string("none"));
  if (result) {
    if (!staged || staged->id != id || staged->sha256 != c.digest || staged->path != file)
      fault("the slot does not hold the download");
    if ((*result)["bytes"] != seen.size()) fault("the result's size is not the body's");
    if (orvan::test::read_file(file) != seen) fault("the staged file is not the body");
  } else {
    if (staged) fault("a failed download changed the slot");
    if (fs::exists(file)) fault("a failed download left a file");
  }
  std::error_code ignored;
  fs::remove_all(data_folder, ignored);
  return 0;
}
