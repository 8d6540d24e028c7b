/*
 * Writes events and replies as whole JSON lines on standard output, and holds an exit request
 * until the command loop asks for it.
 */
#include "headless_host.hpp"

#include <cstdio>

#include "install/progress.hpp"
#include "os/files/paths.hpp"
#include "shell/data_folder.hpp"

namespace orvan::invoke {

Status HeadlessHost::emit(const std::string& event, const Json& payload) {
  // A dropped event still counts as success, so its sender carries on.
  if (event == kDownloadEvent && !download_progress_) return {};
  auto line = write_json(Json{{"event", event}, {"payload", payload}});
  if (!line) return fail(line.error());
  write_line(*line);
  return {};
}

Result<std::filesystem::path> HeadlessHost::local_data_dir() const {
  return shell::app_data_dir(os::local_app_data_folder(), identifier_);
}

void HeadlessHost::write_line(const std::string& line) {
  // Held across text and line feed, so lines from two threads can't mix.
  std::lock_guard lock(output_mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::optional<int> HeadlessHost::requested_exit() const {
  const int code = exit_code_.load();
  // Exit code 0 is a real request, so it comes back as 0, not nullopt.
  if (code == kNoExit) return std::nullopt;
  return code;
}

}  // namespace orvan::invoke
