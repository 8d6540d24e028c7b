#pragma once
// Bringing one app's installer onto this PC without running it: the file a
// verified manifest names is fetched, its length and digest checked against
// the signed values, written to the staging folder and recorded in the slot.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "install/progress.hpp"
#include "install/staging.hpp"
#include "os/http/http_transport.hpp"
#include "release/client.hpp"
#include "release/context.hpp"

namespace orvan {

// 64 MiB and one byte: the most ever read of one installer, as of any body.
inline constexpr std::uint64_t kInstallerReadLimit = kBodyReadLimit;

inline constexpr char kUnknownApp[] = "unknown app";
inline constexpr char kSizeMismatch[] = "download size does not match the signed manifest";
inline constexpr char kDigestMismatch[] = "download does not match the signed manifest";

struct DownloadContext {
  const ReleaseContext& release;
  std::string_view build_version;  // the running shell's own version
  // The installed browser's version, "0.0.0" without one; asked only for the browser.
  std::function<std::string()> browser_base_version;
  // A new HTTPS client with the program's fixed settings, one per download.
  std::function<std::unique_ptr<os::HttpClient>()> http_agent;
  // The application's per-user local data folder, or why it is unknown.
  std::function<Result<std::filesystem::path>()> local_data_dir;
  Result<std::filesystem::path> temporary_folder;  // the system's, or why it is unknown
  // Told how much of the installer has come in, while it comes; may be empty.
  ProgressSink progress = {};
};

// What a verified manifest says of the one file to download.
struct DownloadFacts {
  std::string id;
  std::string name;       // the app's display name for this release
  std::string version;
  std::string file;       // a plain file name, checked by the reader
  std::string sha256;     // as signed
  std::optional<std::uint64_t> bytes;  // the signed count; the node's pin table has none
  std::string url;
};

// The facts for an app id, from its manifest read afresh.
Result<DownloadFacts> download_facts(const DownloadContext& context, std::string_view id);

// The check a fetched installer passes before it is written: its size against
// the signed count, when there is one, then its digest (sha256_hex of its
// bytes) against the signed digest, compared exactly as signed.
Status check_download(std::uint64_t size, std::string_view sha256, const DownloadFacts& facts);

// The staging folder: "updates" in the local data folder (or, without one, in
// the temporary folder's "OrvanShell"), created with its parents when missing;
// the temporary folder's failure when neither folder is known.
Result<std::filesystem::path> prepare_staging_folder(const DownloadContext& context);

// The whole download; on success the record is in the slot and the result
// describes the file. A failure leaves the slot as it was.
Result<Json> update_download(const DownloadContext& context, std::string_view id,
                             StagingSlot& slot);

}  // namespace orvan
