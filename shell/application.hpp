#pragma once
// The application put together on a window port (application.cpp): the
// start-up order every backend shares, written once.
#include <memory>

#include "base/result.hpp"
#include "shell/hooks.hpp"
#include "shell/shell_config.hpp"
#include "shell/state_registry.hpp"

namespace orvan::shell {

class WindowPort;

class Application {
 public:
  virtual ~Application() = default;
  // Opens the window, calls the setup hook, runs the event loop until the
  // window closes (exit status 0) or exit(code) is asked for. Never returns.
  [[noreturn]] virtual void run() = 0;
};

class Builder {
 public:
  StateRegistry& states() { return states_; }
  Builder& setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }
  Builder& handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }
  // The application on port, put together in the one order every backend
  // shares: the platform's start-up, the host, the page server before the
  // window, the bridge in the window before its page loads; run() then shows
  // the page and calls the setup hook before the main loop runs.
  Result<std::unique_ptr<Application>> build_on(std::unique_ptr<WindowPort> port,
                                                const ShellConfig& config);

 private:
  StateRegistry states_;
  SetupHook setup_;
  CommandHandler handler_;
};

}  // namespace orvan::shell
