#include "shell/app_handle.hpp"

#include <algorithm>
#include <exception>

namespace orvan::shell {

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Result<Json> run_command(const CommandHandler& handler, const AppHandle& app,
                         const std::string& name, const Json& args) {
  if (!handler) return fail(command_not_found(name));
  try {
    return handler(app, name, args);
  } catch (const std::exception& error) {
    return fail(std::string("the command failed: ") + error.what());
  } catch (...) {
    return fail("the command failed");
  }
}

Status AppHandle::emit(const std::string& event, const Json& payload) const {
  if (!is_valid_event_name(event)) return fail("invalid event name " + event);
  return host_->emit(event, payload);
}

}  // namespace orvan::shell
