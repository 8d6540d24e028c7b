#pragma once
// The application host of orvan-invoke: the same state objects and handle as
// the window, with events and exit requests written to standard output.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app_handle.hpp"

namespace orvan::invoke {

class HeadlessHost final : public shell::AppHost {
 public:
  // Download progress is written only when asked for: without it, a download
  // answers with its one line like every other command.
  HeadlessHost(std::string identifier, bool download_progress)
      : identifier_(std::move(identifier)), download_progress_(download_progress) {}

  shell::StateRegistry& mutable_states() { return states_; }
  const shell::StateRegistry& states() const override { return states_; }
  Status emit(const std::string& event, const Json& payload) override;
  void exit(int code) override { exit_code_ = code; }
  Result<std::filesystem::path> local_data_dir() const override;

  // Writes one line to standard output and flushes it; safe from any thread.
  void write_line(const std::string& line);
  std::optional<int> requested_exit() const;

 private:
  std::string identifier_;
  bool download_progress_;
  shell::StateRegistry states_;
  std::mutex output_mutex_;
  std::atomic<int> exit_code_{kNoExit};
  static constexpr int kNoExit = -1'000'000;
};

}  // namespace orvan::invoke
