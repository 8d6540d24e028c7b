#include "shell/application.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include "shell/bridge.hpp"
#include "shell/page_routes.hpp"
#include "shell/shell_host.hpp"
#include "shell/window_port.hpp"

namespace orvan::shell {
namespace {

class PortApplication final : public Application {
 public:
  PortApplication(std::unique_ptr<WindowPort> port, std::shared_ptr<ShellHost> host,
                  std::unique_ptr<PageWindow> window, std::string page, SetupHook setup)
      : port_(std::move(port)),
        host_(std::move(host)),
        window_(std::move(window)),
        page_(std::move(page)),
        setup_(std::move(setup)) {}

  // AppHandle copies share the host, so it can outlive this object. The window is detached here,
  // before the members are destroyed, so the host is not left pointing at a dead window.
  ~PortApplication() override { host_->attach(nullptr); }
  PortApplication(const PortApplication&) = delete;
  PortApplication& operator=(const PortApplication&) = delete;

  [[noreturn]] void run() override {
    host_->attach(window_.get());
    window_->show(app_uri(port_->page_prefix(), page_));
    // Page calls are only handled once the main loop runs, so the hook comes first.
    if (setup_) setup_(AppHandle(host_));
    port_->run_loop();
    std::abort();  // not reached: a port's loop never returns
  }

 private:
  std::unique_ptr<WindowPort> port_;  // serves the window's view: declared before it
  std::shared_ptr<ShellHost> host_;
  std::unique_ptr<PageWindow> window_;
  std::string page_;
  SetupHook setup_;
};

}  // namespace

Result<std::unique_ptr<Application>> Builder::build_on(std::unique_ptr<WindowPort> port,
                                                       const ShellConfig& config) {
  if (Status started = port->start(); !started) return fail(started.error());
  if (!has_page_file(config.page_files, config.window.page))
    return fail("the page " + config.window.page + " is not among the embedded files");

  auto main_thread = port->main_thread();
  auto host = ShellHost::create(states_, handler_, config.identifier, std::move(main_thread),
                                config.local_data_folder);
  if (!host) return fail(host.error());
  port->serve_page_files(config.page_files, config.content_security_policy);
  auto window =
      port->create_window(config.window, config.window_icon_png, config.automation, **host);
  if (!window) return fail(window.error());
  const std::string& token = (*host)->bridge_token();
  if (Status bridged =
          (*window)->inject_bridge(bridge_script(token, port->bridge_channel()), token);
      !bridged)
    return fail(bridged.error());
  return std::make_unique<PortApplication>(std::move(port), std::move(*host), std::move(*window),
                                           config.window.page, setup_);
}

}  // namespace orvan::shell
