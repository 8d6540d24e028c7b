#pragma once
// Every window program put together one way: the shared state, the services
// and the command handler on the shell core, the window's configuration built
// on a thread with a large stack, then the application on the program's own
// window port.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/shell.hpp"
#include "shell/window_port.hpp"

namespace orvan {

// The port the program's window runs on, made for the built configuration.
using WindowPortFactory =
    std::function<std::unique_ptr<shell::WindowPort>(const shell::ShellConfig&)>;

// Where a window program's start-up stopped, and why.
struct WindowStartFailure {
  enum class Step { configuration_thread, configuration, application };
  Step step;
  std::string why;
};

// The application ready to run, or where and why its start-up stopped. The
// services are made on the watcher's thread as it starts (or by the first
// command, if it comes first), not here: the window comes up without waiting
// for the roots, the TLS context and the key.
std::expected<std::unique_ptr<shell::Application>, WindowStartFailure> start_window_program(
    const WindowPortFactory& make_port);

// Ends the window's start-up that stopped: the reason on standard error in
// the window's words, then kBrokenStartExitStatus (an abort when not even
// the configuration's thread could be started).
[[noreturn]] void end_window_start(const WindowStartFailure& failure);

}  // namespace orvan
