#pragma once
// What the system sees of the running application, whatever hosts it: the
// window's web-view backend, or the headless command host.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/state_registry.hpp"

namespace orvan::shell {

// Implemented by each host.
class AppHost {
 public:
  virtual ~AppHost() = default;
  virtual const StateRegistry& states() const = 0;
  // Sends the payload to every page listener of the event. Safe from any thread.
  virtual Status emit(const std::string& event, const Json& payload) = 0;
  // Closes the window and ends the process with this code once the current
  // command has been answered. Safe from any thread.
  virtual void exit(int code) = 0;
  // The per-user local data folder of this application, or why it is unknown.
  virtual Result<std::filesystem::path> local_data_dir() const = 0;
};

// A cheap, copyable, thread-safe handle on the running application.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppHost> host) : host_(std::move(host)) {}

  template <class T>
  T* state() const {
    return host_->states().template get<T>();
  }
  Status emit(const std::string& event, const Json& payload) const;
  void exit(int code) const { host_->exit(code); }
  Result<std::filesystem::path> local_data_dir() const { return host_->local_data_dir(); }

 private:
  std::shared_ptr<AppHost> host_;
};

// Event names use only letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace orvan::shell
