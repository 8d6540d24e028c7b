#include "install/download.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "base/app_ids.hpp"
#include "base/url_encoding.hpp"
#include "base/version_text.hpp"
#include "inventory/catalogue.hpp"
#include "os/crypto/crypto.hpp"
#include "os/files/path_join.hpp"
#include "os/files/replace_file.hpp"
#include "release/manifests.hpp"

namespace orvan {
namespace {

constexpr std::string_view kNodeName = catalogue_name(kNodeId);
constexpr char kTemporaryBaseName[] = "OrvanShell";
constexpr char kStagingFolderName[] = "updates";

// The name goes on the wire byte for byte: a blank, "#" or "%" in it, or a
// letter beyond ASCII, is percent-encoded, never cut off or read as part of
// the URL's syntax. Plain names stay as they are.
std::string download_url(std::string_view origin, std::string_view prefix, std::string_view file) {
  return std::string(origin).append(prefix).append(percent_encode_segment(file));
}

DownloadFacts release_facts(const ReleaseInfo& info, const std::string& origin,
                            std::string_view prefix) {
  return DownloadFacts{.id = info.id,
                       .name = info.name,
                       .version = info.version,
                       .file = info.file,
                       .sha256 = info.sha256,
                       .bytes = info.bytes,
                       .url = download_url(origin, prefix, info.file)};
}

// Both come unsigned: the revision stands in for a missing version only when
// it looks like a version, else the dialog names no version at all.
std::string node_version(const NodePins& pins) {
  if (pins.version) return *pins.version;
  return looks_like_version(pins.revision) ? pins.revision : std::string();
}

Result<DownloadFacts> node_facts(const ReleaseContext& release) {
  const auto pins = read_node_pins(release);
  if (!pins) return fail(pins.error());
  auto digest = find_setup_pin(pins->pins);
  if (!digest) return fail(kNoSetupPin);
  return DownloadFacts{
      .id = std::string(kNodeId),
      .name = std::string(kNodeName),
      .version = node_version(*pins),
      .file = kNodeSetupFileName,
      .sha256 = std::move(*digest),
      .bytes = std::nullopt,
      .url = download_url(release.origin, kNodeDownloadPrefix, kNodeSetupFileName)};
}

// With a signed count one byte more than it is read, so a longer body fails
// the size check instead of passing unseen.
std::uint64_t read_limit(const DownloadFacts& facts) {
  if (!facts.bytes) return kInstallerReadLimit;
  // The minimum is taken before 1 is added, so a huge count can't wrap round to 0. A count of 1000
  // under the limit gives 1001; a count at or above kInstallerReadLimit gives exactly that limit.
  return std::min(*facts.bytes, kInstallerReadLimit - 1) + 1;
}

// Reports carry the app and its signed count; none is made once the fetch is over.
os::BodyProgress report_to(const ProgressSink& progress, const DownloadFacts& facts) {
  if (!progress) return {};
  // Sink and facts are captured by reference, so the callback must not be used after either is
  // gone.
  return [&progress, &facts](std::uint64_t received) {
    progress(DownloadProgress{.id = facts.id, .received = received, .total = facts.bytes});
  };
}

Result<std::string> fetch_installer(const os::HttpClient& client, const DownloadFacts& facts,
                                    const ProgressSink& progress) {
  auto response =
      client.get(facts.url, body_unless_refused(read_limit(facts)), report_to(progress, facts));
  if (!response) return fail(facts.url + ": " + response.error().text());
  // The status is tested before the body error, so a refusal is reported with its code. Any status
  // below 400 passes, and the later checks judge the body.
  if (response->status >= 400)
    return fail(facts.url + ": status code " + std::to_string(response->status));
  if (const std::optional<std::string>& cut = response->body_error) return fail(*cut);
  return std::move(response->body);
}

Json download_result(const DownloadFacts& facts, std::uint64_t bytes) {
  return Json{{"bytes", bytes},
              {"file", facts.file},
              {"id", facts.id},
              {"name", facts.name},
              {"version", facts.version}};
}

// Failures are left for the write to report.
void create_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
}

}  // namespace

Status check_download(std::uint64_t size, std::string_view sha256, const DownloadFacts& facts) {
  if (facts.bytes && size != *facts.bytes) return fail(kSizeMismatch);
  if (sha256.empty() || sha256 != facts.sha256) return fail(kDigestMismatch);
  return {};
}

Result<DownloadFacts> download_facts(const DownloadContext& context, std::string_view id) {
  const ReleaseContext& release = context.release;
  if (id == kShellId) {
    auto info = read_shell_release(release, context.build_version);
    if (!info) return fail(info.error());
    return release_facts(*info, release.origin, kShellDownloadPrefix);
  }
  // The browser's base version is asked for only on this branch; the other ids don't need it.
  if (id == kBrowserId) {
    auto info = read_browser_release(release, context.browser_base_version());
    if (!info) return fail(info.error());
    return release_facts(*info, release.origin, kBrowserDownloadPrefix);
  }
  if (id == kNodeId) return node_facts(release);
  return fail(kUnknownApp);
}

Result<std::filesystem::path> prepare_staging_folder(const DownloadContext& context) {
  auto base = context.local_data_dir();
  // The temporary folder is only a fallback, so its error counts only when there is no local data
  // folder.
  if (!base && !context.temporary_folder) return fail(context.temporary_folder.error());
  // The division binds tighter than the conditional, so kTemporaryBaseName is added to the
  // temporary folder alone and the local data folder is used as it is.
  const std::filesystem::path folder =
      base ? *base : *context.temporary_folder / kTemporaryBaseName;
  create_folder(folder);
  create_folder(folder / kStagingFolderName);
  return folder / kStagingFolderName;
}

Result<Json> update_download(const DownloadContext& context, std::string_view id,
                             StagingSlot& slot) {
  auto facts = download_facts(context, id);
  if (!facts) return fail(facts.error());
  auto bytes = fetch_installer(*context.http_agent(), *facts, context.progress);
  if (!bytes) return fail(bytes.error());
  if (Status checked = check_download(bytes->size(), os::sha256_hex(*bytes), *facts); !checked)
    return fail(checked.error());

  auto folder = prepare_staging_folder(context);
  if (!folder) return fail(folder.error());
  const std::filesystem::path path = *folder / os::path_from_utf8(facts->file);
  if (auto written = os::replace_file(path, *bytes); !written) return fail(written.error().text);

  Json result = download_result(*facts, bytes->size());
  // Made before the lock is taken: what runs under it can't throw.
  Staged record{facts->id, facts->version, path, facts->sha256, bytes->size()};
  slot.update([&record](std::optional<Staged>& staged) noexcept { staged = std::move(record); });
  return result;
}

}  // namespace orvan
