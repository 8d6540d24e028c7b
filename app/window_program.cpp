/*
 * Assembles a window program step by step and turns a step that failed into a message and an exit.
 * start_window_program puts state, services and handler on a builder, has the configuration built
 * on another thread, then makes the port and the application from it. The failed step and its
 * reason travel in WindowStartFailure, from which end_window_start picks the wording and the way
 * out.
 */
#include "app/window_program.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include "app/config.hpp"
#include "app/startup.hpp"
#include "os/thread.hpp"

namespace orvan {
namespace {

constexpr std::size_t kConfigThreadStack = std::size_t{8} * 1024 * 1024;

// The window's backend may already run threads of its own: leave without
// running static destructors under them.
[[noreturn]] void exit_now(int code) {
  // std::_Exit need not flush stdio buffers, so the message is pushed out first.
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

std::expected<std::unique_ptr<shell::Application>, WindowStartFailure> start_window_program(
    const WindowPortFactory& make_port) {
  using Step = WindowStartFailure::Step;
  shell::Builder builder;
  auto program = compose_program(builder.states());
  // The hook and the handler share one services holder, so whichever asks first makes the services
  // for both.
  builder.setup(setup_hook(program.services)).handler(std::move(program.handler));

  // The in-memory configuration is built on a thread of its own with a large stack.
  std::optional<shell::ShellConfig> config;
  std::string config_error = "no configuration was built";
  // Catches on the thread that throws and carries the text back in config_error. It writes to the
  // caller's locals, so it must have finished before config is read below.
  auto build_config = [&config, &config_error] {
    try {
      config = window_config();
    } catch (const std::exception& e) {
      config_error = e.what();
    }
  };
  if (auto made = os::run_on_thread_with_stack(kConfigThreadStack, build_config); !made)
    return std::unexpected(WindowStartFailure{Step::configuration_thread, made.error()});
  if (!config) return std::unexpected(WindowStartFailure{Step::configuration, config_error});

  auto application = builder.build_on(make_port(*config), *config);
  if (!application)
    return std::unexpected(WindowStartFailure{Step::application, application.error()});
  return std::move(*application);
}

void end_window_start(const WindowStartFailure& failure) {
  switch (failure.step) {
    case WindowStartFailure::Step::configuration_thread:
      std::fprintf(stderr, "Orvan Shell: cannot start the configuration thread: %s\n",
                   failure.why.c_str());
      std::abort();
    case WindowStartFailure::Step::configuration:
      std::fprintf(stderr, "Orvan Shell: the configuration could not be built: %s\n",
                   failure.why.c_str());
      exit_now(kBrokenStartExitStatus);
    case WindowStartFailure::Step::application:
      std::fprintf(stderr, "Orvan Shell failed to start: %s\n", failure.why.c_str());
      exit_now(kBrokenStartExitStatus);
  }
  std::abort();  // every step is named above
}

}  // namespace orvan
