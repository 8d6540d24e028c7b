/*
 * Turns each way a command call can fail, missing handler or exception, into an error result.
 */
#include "shell/hooks.hpp"

#include <exception>

namespace orvan::shell {

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Result<Json> run_command(const CommandHandler& handler, const AppHandle& app,
                         const std::string& name, const Json& args) {
  // Calling an empty std::function would throw, and the page would read "the command failed"
  // instead.
  if (!handler) return fail(command_not_found(name));
  try {
    return handler(app, name, args);
  } catch (const std::exception& error) {
    return fail(std::string("the command failed: ") + error.what());
  } catch (...) {
    return fail("the command failed");
  }
}

}  // namespace orvan::shell
