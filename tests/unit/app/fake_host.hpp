/*
 * Gives tests an application host that lives in memory. Its constructor fills the state registry,
 * code under test reaches the host through an AppHandle, and emitted events and the exit code stay
 * in it for the test to read. A mutex guards the event list, so another thread may emit meanwhile.
 */
#pragma once
// An in-memory application host: records events and exit requests.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state.hpp"
#include "shell/app_handle.hpp"

namespace orvan::test {

class FakeHost final : public shell::AppHost {
 public:
  FakeHost() { register_shared_state(states_); }

  const shell::StateRegistry& states() const override { return states_; }
  Status emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    // A set error returns before the event is stored, so a failed emission leaves nothing in
    // events().
    if (emit_error_) return fail(*emit_error_);
    events_.emplace_back(event, payload);
    return {};
  }
  void exit(int code) override { exit_code_ = code; }
  Result<std::filesystem::path> local_data_dir() const override {
    return std::filesystem::temp_directory_path() / "orvan-fake-host";
  }

  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Takes no lock, so set the error before another thread can emit.
  void fail_emits_with(std::string text) { emit_error_ = std::move(text); }
  std::optional<int> exit_code() const { return exit_code_; }

 private:
  shell::StateRegistry states_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  std::optional<std::string> emit_error_;
  std::optional<int> exit_code_;
};

inline std::pair<std::shared_ptr<FakeHost>, shell::AppHandle> make_fake_app() {
  auto host = std::make_shared<FakeHost>();
  return {host, shell::AppHandle(host)};
}

}  // namespace orvan::test
