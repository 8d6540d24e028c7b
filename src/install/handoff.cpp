#include "install/handoff.hpp"

#include <utility>

#include "base/app_ids.hpp"
#include "os/crypto/crypto.hpp"
#include "os/files/files.hpp"
#include "os/files/path_join.hpp"
#include "release/signature.hpp"

namespace orvan {
namespace {

os::StartRequest through_start(const std::string& path) {
  return os::StartRequest{.target = os::StartRequest::Target::system_program,
                          .program = "cmd",
                          .arguments = {"/C", "start", "", os::Argument(path, true)},
                          .flags = os::kDetachedProcess};
}

// Takes the record out, leaving the slot empty whatever follows; nothing when
// the slot was empty.
std::optional<Staged> take_record(StagingSlot& slot) {
  return slot.with(
      [](std::optional<Staged>& staged) noexcept { return std::exchange(staged, std::nullopt); });
}

// The file is read and closed before its digest is compared; it is started
// by its path afterwards. Whatever stands at the path now is hostile until it
// hashes right: anything but a regular file, or one of another length, is
// refused without reading it through, and nothing is read past the recorded
// length and one byte.
Status check_unchanged(const Staged& staged) {
  os::Sha256 hash;
  std::uint64_t read = 0;
  const os::ReadLimits limits{.max_bytes = staged.bytes, .regular_file_only = true};
  const auto end = os::feed_file(staged.path, limits, [&](std::string_view piece) {
    read += piece.size();
    hash.update(piece);
  });
  if (!end) return fail(end.error().text);
  if (*end != os::FeedEnd::whole || read != staged.bytes) return fail(kStagedFileChanged);
  const auto digest = hash.finish();
  if (!digest || digest_hex(*digest) != staged.sha256) return fail(kStagedFileChanged);
  return {};
}

}  // namespace

os::StartRequest installer_start(const Staged& staged) {
  const std::string path = os::path_to_utf8_lossy(staged.path);
  if (staged.id == kNodeId) return through_start(path);
  const auto extension = staged.path.extension();
  if (extension == ".cmd") return through_start(path);
  if (extension == ".msi") {
    return os::StartRequest{.target = os::StartRequest::Target::system_program,
                            .program = "msiexec",
                            .arguments = {"/i", path},
                            .flags = os::kDetachedProcess};
  }
  return os::StartRequest{.target = os::StartRequest::Target::installer,
                          .program = staged.path,
                          .arguments = {},
                          .flags = os::kDetachedProcess};
}

Result<Json> update_install(StagingSlot& slot, std::string_view id,
                            const os::ProcessLauncher& launcher,
                            const std::function<void()>& exit_application) {
  auto taken = take_record(slot);
  if (!taken) return fail(kNothingStaged);
  const Staged staged = std::move(*taken);
  if (staged.id != id) return fail(kDifferentApp);
  if (Status unchanged = check_unchanged(staged); !unchanged) return fail(unchanged.error());
  if (Status started = launcher.start(installer_start(staged)); !started)
    return fail(started.error());
  if (staged.id == kShellId) exit_application();
  return Json(staged.version);
}

void update_cancel(StagingSlot& slot) {
  slot.update([](std::optional<Staged>& staged) noexcept { staged.reset(); });
}

}  // namespace orvan
