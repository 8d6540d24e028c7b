#include "install/handoff.hpp"

#include <utility>

#include "base/app_ids.hpp"
#include "os/crypto/crypto.hpp"
#include "os/files/file_reader.hpp"
#include "os/files/path_join.hpp"
#include "os/files/pinned_file.hpp"

namespace orvan {
namespace {

os::StartRequest through_start(const std::string& path) {
  return os::StartRequest{.target = os::StartRequest::Target::system_program,
                          .program = "cmd",
                          .arguments = {"/C", "start", "", os::Argument(path, true)},
                          .flags = os::kDetachedProcess,
                          .relays = true};
}

// Takes the record out, leaving the slot empty whatever follows; nothing when
// the slot was empty.
std::optional<Staged> take_record(StagingSlot& slot) {
  return slot.with(
      [](std::optional<Staged>& staged) noexcept { return std::exchange(staged, std::nullopt); });
}

// The bytes hashed are the bytes started: the file is read through one
// handle that pins them (os::pin_file), and what is started is the pinned
// file's path while the pin is held. Whatever stands at the path now is
// hostile until it hashes right: anything but a regular file, or one of
// another length, is refused without reading it through, and nothing is read
// past the recorded length and one byte.
Result<os::PinnedFile> pin_unchanged(const Staged& staged) {
  os::Sha256 hash;
  std::uint64_t read = 0;
  const os::ReadLimits limits{.max_bytes = staged.bytes, .regular_file_only = true};
  auto pinned = os::pin_file(staged.path, limits, [&](std::string_view piece) {
    read += piece.size();
    hash.update(piece);
  });
  if (!pinned) return fail(pinned.error().text);
  if (pinned->end != os::FeedEnd::whole || read != staged.bytes) return fail(kStagedFileChanged);
  const auto digest = hash.finish();
  if (!digest || os::digest_hex(*digest) != staged.sha256) return fail(kStagedFileChanged);
  std::optional<os::PinnedFile>& file = pinned->file;
  if (!file) return fail(kStagedFileChanged);  // a whole read always pins
  return std::move(*file);
}

}  // namespace

Result<os::StartRequest> installer_start(const Staged& staged, const std::filesystem::path& file) {
  const auto extension = staged.path.extension();
  const bool script = staged.id == kNodeId || extension == ".cmd";
  if (!script && extension != ".msi") {
    // A program is started by its path in the system's own form.
    return os::StartRequest{.target = os::StartRequest::Target::installer,
                            .program = file,
                            .arguments = {},
                            .flags = os::kDetachedProcess};
  }
  const std::optional<std::string> path = os::path_to_argument(file);
  if (!path) return fail(kStagingPathNotIntact);
  if (script) return through_start(*path);
  return os::StartRequest{.target = os::StartRequest::Target::system_program,
                          .program = "msiexec",
                          .arguments = {"/i", *path},
                          .flags = os::kDetachedProcess};
}

Result<Json> update_install(StagingSlot& slot, std::string_view id,
                            const os::ProcessLauncher& launcher,
                            const std::function<void()>& exit_application) {
  auto taken = take_record(slot);
  if (!taken) return fail(kNothingStaged);
  const Staged staged = std::move(*taken);
  if (staged.id != id) return fail(kDifferentApp);
  auto pinned = pin_unchanged(staged);
  if (!pinned) return fail(pinned.error());
  auto request = installer_start(staged, pinned->path());
  if (!request) return fail(request.error());
  request->pinned = &*pinned;
  if (Status started = launcher.start(*request); !started) return fail(started.error());
  if (request->target != os::StartRequest::Target::installer) pinned->keep_for(kInterpreterPin);
  if (staged.id == kShellId) exit_application();
  return Json(staged.version);
}

void update_cancel(StagingSlot& slot) {
  slot.update([](std::optional<Staged>& staged) noexcept { staged.reset(); });
}

}  // namespace orvan
