// orvan-pipe-host: Orvan Shell put together as orvan-shell is (the host, the
// bridge, the command thread, the real command handler and services, the
// update watcher), on a window port whose page runs in Chromium at the other
// end of two pipes: descriptor 3 from the driver, descriptor 4 to it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.hpp"
#include "app/config.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "os/process/signals.hpp"
#include "os/thread.hpp"
#include "pipe_port.hpp"
#include "shell/shell.hpp"

namespace {

constexpr int kFromDriver = 3;
constexpr int kToDriver = 4;
constexpr std::size_t kConfigThreadStack = std::size_t{8} * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& cause) {
  std::fprintf(stderr, "orvan-pipe-host failed to start: %s\n", cause.c_str());
  std::fflush(stderr);
  std::_Exit(orvan::kBrokenStartExitStatus);
}

// The window's configuration, built as orvan-shell builds it: on a thread
// with a large stack.
orvan::shell::ShellConfig built_window_config() {
  std::optional<orvan::shell::ShellConfig> config;
  std::string error = "no configuration was built";
  auto build = [&config, &error] {
    try {
      config = orvan::window_config();
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  if (auto ran = orvan::os::run_on_thread_with_stack(kConfigThreadStack, build); !ran)
    fail_start(ran.error());
  if (!config) fail_start(error);
  return std::move(*config);
}

}  // namespace

int main() {
  orvan::os::prepare_process_signals();
  auto channel = orvan::blink::DriverChannel::open(kFromDriver, kToDriver);
  if (!channel) fail_start(channel.error());

  orvan::shell::Builder builder;
  orvan::register_shared_state(builder.states());
  const auto services = std::make_shared<const orvan::AppServicesOnFirstUse>(
      [] { return orvan::make_app_services(orvan::built_in_config()); });
  builder.setup(orvan::setup_hook(services)).handler(orvan::command_handler(services));

  auto application =
      builder.build_on(orvan::blink::make_pipe_port(std::move(*channel)), built_window_config());
  if (!application) fail_start(application.error());
  (*application)->run();
}
