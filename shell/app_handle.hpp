#pragma once
// What the system sees of the running application, whatever hosts it: the
// window's web-view backend, or the headless command host.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvan::shell {

// Process-wide state objects, registered once before the event loop starts and
// then only looked up. Each object guards its own value.
class StateRegistry {
 public:
  template <class T>
  void add(std::shared_ptr<T> object) {
    objects_[std::type_index(typeid(T))] = std::move(object);
  }
  template <class T>
  T* get() const {
    auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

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

// The system's one command handler: a JSON result or an error text, which the
// page receives as the promise's rejection value.
using CommandHandler =
    std::function<Result<Json>(const AppHandle&, const std::string& name, const Json& args)>;

// The error text for a command name that no command answers.
std::string command_not_found(std::string_view name);

// Runs one call through the handler, as every host does. An exception the
// command lets out becomes the error "the command failed: WHAT" instead of
// leaving the thread; without a handler, every name is not found.
Result<Json> run_command(const CommandHandler& handler, const AppHandle& app,
                         const std::string& name, const Json& args);

// Called once on the event-loop thread after the main window exists.
using SetupHook = std::function<void(const AppHandle&)>;

}  // namespace orvan::shell
