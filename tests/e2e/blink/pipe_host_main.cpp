// orvan-pipe-host: Orvan Shell put together as orvan-shell is (app/
// window_program.hpp), on a window port whose page runs in Chromium at the
// other end of two pipes: descriptor 3 from the driver, descriptor 4 to it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/startup.hpp"
#include "app/window_program.hpp"
#include "os/process/signals.hpp"
#include "pipe_port.hpp"

namespace {

constexpr int kFromDriver = 3;
constexpr int kToDriver = 4;

[[noreturn]] void fail_start(const std::string& cause) {
  std::fprintf(stderr, "orvan-pipe-host failed to start: %s\n", cause.c_str());
  std::fflush(stderr);
  std::_Exit(orvan::kBrokenStartExitStatus);
}

}  // namespace

int main() {
  orvan::os::prepare_process_signals();
  auto channel = orvan::blink::DriverChannel::open(kFromDriver, kToDriver);
  if (!channel) fail_start(channel.error());
  auto application = orvan::start_window_program([&channel](const orvan::shell::ShellConfig&) {
    return orvan::blink::make_pipe_port(std::move(*channel));
  });
  if (!application) fail_start(application.error().why);
  (*application)->run();
}
