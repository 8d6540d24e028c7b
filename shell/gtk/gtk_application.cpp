// The shell on Linux: one GTK window holding a WebKitGTK view.
#include <cstdlib>
#include <memory>

#include <gtk/gtk.h>

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_server.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/page_routes.hpp"
#include "shell/shell.hpp"
#include "shell/shell_host.hpp"

namespace orvan::shell {
namespace gtk {
namespace {

class GtkApplication final : public Application {
 public:
  GtkApplication(const ShellConfig& config, SetupHook setup, std::shared_ptr<ShellHost> host,
                 std::unique_ptr<PageServer> server, std::unique_ptr<WebWindow> window)
      : page_(config.window.page),
        setup_(std::move(setup)),
        host_(std::move(host)),
        server_(std::move(server)),
        window_(std::move(window)) {}

  ~GtkApplication() override { host_->attach(nullptr); }

  [[noreturn]] void run() override {
    host_->attach(window_.get());
    window_->show_and_load(app_uri(page_));
    // Page calls are only handled once the main loop runs, so the hook comes first.
    if (setup_) setup_(AppHandle(host_));
    gtk_main();
    std::exit(0);  // not reached: closing the window ends the process
  }

 private:
  std::string page_;
  SetupHook setup_;
  std::shared_ptr<ShellHost> host_;
  std::unique_ptr<PageServer> server_;  // serves the window's view: declared before it
  std::unique_ptr<WebWindow> window_;
};

}  // namespace
}  // namespace gtk

Result<std::unique_ptr<Application>> Builder::build(const ShellConfig& config) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("GTK could not be initialised (no display?)");
  if (!has_page_file(config.page_files, config.window.page))
    return fail("the page " + config.window.page + " is not among the embedded files");

  auto host = ShellHost::create(states_, handler_, config.identifier,
                                std::make_shared<gtk::GlibMainThread>());
  if (!host) return fail(host.error());
  auto server = std::make_unique<gtk::PageServer>(config.page_files, config.content_security_policy);
  auto window = gtk::WebWindow::create(config, *server, (*host)->bridge_token(), **host);
  if (!window) return fail(window.error());
  return std::make_unique<gtk::GtkApplication>(config, setup_, std::move(*host), std::move(server),
                                               std::move(*window));
}

}  // namespace orvan::shell
