// Orvan Shell: the control-center window.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/config.hpp"
#include "app/startup.hpp"
#include "os/process/dll_search.hpp"
#include "os/process/signals.hpp"
#include "os/thread.hpp"
#include "shell/shell.hpp"

namespace {

constexpr std::size_t kConfigThreadStack = std::size_t{8} * 1024 * 1024;

// GTK and WebKit may already run threads of their own: leave without running
// static destructors under them.
[[noreturn]] void exit_now(int code) {
  std::fflush(stderr);
  std::_Exit(code);
}

[[noreturn]] void fail_start(const std::string& cause) {
  std::fprintf(stderr, "Orvan Shell failed to start: %s\n", cause.c_str());
  exit_now(orvan::kBrokenStartExitStatus);
}

}  // namespace

int main() {
  orvan::os::limit_dll_search_to_system_folder();
  orvan::os::prepare_process_signals();
  orvan::shell::Builder builder;
  // The services are made on the watcher's thread as it starts (or by the
  // first command, if it comes first), not here: the window comes up without
  // waiting for the roots, the TLS context and the key.
  auto program = orvan::compose_program(builder.states());
  builder.setup(orvan::setup_hook(program.services)).handler(std::move(program.handler));

  // The in-memory configuration is built on a thread of its own with a large stack.
  std::optional<orvan::shell::ShellConfig> config;
  std::string config_error;
  auto build_config = [&config, &config_error] {
    try {
      config = orvan::window_config();
    } catch (const std::exception& e) {
      config_error = e.what();
    }
  };
  if (auto made = orvan::os::run_on_thread_with_stack(kConfigThreadStack, build_config); !made) {
    std::fprintf(stderr, "Orvan Shell: cannot start the configuration thread: %s\n",
                 made.error().c_str());
    std::abort();
  }
  if (!config) {
    std::fprintf(stderr, "Orvan Shell: the configuration could not be built: %s\n",
                 config_error.c_str());
    exit_now(orvan::kBrokenStartExitStatus);
  }

  auto application = builder.build(*config);
  if (!application) fail_start(application.error());
  (*application)->run();
}
