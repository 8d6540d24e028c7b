#pragma once
// Handing the staged installer to the system once the user has confirmed: the
// record is taken out of the slot, the file read back through a handle that
// pins its bytes and its digest compared with the one recorded at download,
// and only then are those very bytes started, never waited for.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "install/staging.hpp"
#include "os/process/process.hpp"

namespace orvan {

inline constexpr char kNothingStaged[] = "nothing staged — download first";
inline constexpr char kDifferentApp[] = "staged update is for a different app";
inline constexpr char kStagedFileChanged[] = "staged file changed since download — refusing";
inline constexpr char kStagingPathNotIntact[] =
    "the staged file's path can't be handed to the system unchanged — refusing";

// How long the staged file stays pinned in this process after an interpreter
// (the command interpreter, the Windows Installer) was started on it, as well
// as in what was started: an interpreter opens the file by its path once it
// runs, which takes moments, or longer on a loaded machine or behind a
// consent prompt the user must answer first. The started program and, for
// `cmd /C start`, the interpreter `start` opened hold pins of their own for as
// long as they run, also after this process is gone; this one covers a
// program that can't be given one. An `.exe` is mapped by the time its start
// returns and needs nothing more.
inline constexpr std::chrono::seconds kInterpreterPin = std::chrono::minutes(5);

// How the staged file is started: the node's setup script and any `.cmd` file
// through the command interpreter's `start`, a Windows Installer package
// (`.msi`) through its interactive set-up, anything else by its path.
// Every one opens its own window; no quiet switch is ever passed. The kind
// is the staged record's; `file` is the path the started program is given
// (the pinned file's), passed on unchanged or refused.
Result<os::StartRequest> installer_start(const Staged& staged, const std::filesystem::path& file);

// Starts the staged file for `id` and answers its version. For the shell
// itself, exit_application is called after the start and before the answer.
Result<Json> update_install(StagingSlot& slot, std::string_view id,
                            const os::ProcessLauncher& launcher,
                            const std::function<void()>& exit_application);

// Forgets the staged record; the file stays on disk.
void update_cancel(StagingSlot& slot);

}  // namespace orvan
