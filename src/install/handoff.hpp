#pragma once
// Handing the staged installer to the system once the user has confirmed: the
// record is taken out of the slot, the file read back and its digest compared
// with the one recorded at download, and only then is it started, never waited for.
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

// How the staged file is started: the node's setup script and any `.cmd` file
// through the command interpreter's `start`, a Windows Installer package
// (`.msi`) through its interactive set-up, anything else by its path.
// Every one opens its own window; no quiet switch is ever passed.
os::StartRequest installer_start(const Staged& staged);

// Starts the staged file for `id` and answers its version. For the shell
// itself, exit_application is called after the start and before the answer.
Result<Json> update_install(StagingSlot& slot, std::string_view id,
                            const os::ProcessLauncher& launcher,
                            const std::function<void()>& exit_application);

// Forgets the staged record; the file stays on disk.
void update_cancel(StagingSlot& slot);

}  // namespace orvan
