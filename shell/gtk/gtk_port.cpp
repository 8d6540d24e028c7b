// The shell on Linux: the window port filled in with GTK 3 and WebKitGTK.
#include "shell/gtk/gtk_port.hpp"

#include <cstdlib>
#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_server.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/page_routes.hpp"
#include "shell/shell.hpp"
#include "shell/window_port.hpp"

namespace orvan::shell {
namespace gtk {
namespace {

class GtkPort final : public WindowPort {
 public:
  Status start() override {
    if (!gtk_init_check(nullptr, nullptr))
      return fail("GTK could not be initialised (no display?)");
    return {};
  }

  std::shared_ptr<const MainThread> main_thread() override {
    return std::make_shared<GlibMainThread>();
  }

  std::string_view page_prefix() const override { return kAppPagePrefix; }

  void serve_page_files(std::span<const EmbeddedFile> files,
                        const std::string& content_security_policy) override {
    server_ = std::make_unique<PageServer>(files, content_security_policy);
    server_->serve_on(context());
  }

  std::string_view bridge_channel() const override { return WebWindow::bridge_channel(); }

  Result<std::unique_ptr<PageWindow>> create_window(const WindowSpec& shape,
                                                    std::string_view icon_png, bool automation,
                                                    PageListener& listener) override {
    auto window = WebWindow::create(shape, icon_png, automation, context(), listener);
    if (!window) return fail(window.error());
    return std::unique_ptr<PageWindow>(std::move(*window));
  }

  [[noreturn]] void run_loop() override {
    gtk_main();
    std::abort();  // not reached: closing the window ends the process
  }

 private:
  // Made on first use, after the core's own threads: WebKit starts threads
  // of its own with it.
  WebKitWebContext* context() {
    // Nothing of the page outlives the process: no profile on disk.
    if (!context_) context_.reset(webkit_web_context_new_ephemeral());
    return context_.get();
  }

  std::unique_ptr<PageServer> server_;  // answers the context's requests: outlives this reference
  GObjectPtr<WebKitWebContext> context_;
};

}  // namespace

std::unique_ptr<WindowPort> make_port() { return std::make_unique<GtkPort>(); }

}  // namespace gtk

std::unique_ptr<WindowPort> make_window_port(const ShellConfig& /*config*/) {
  return gtk::make_port();
}

}  // namespace orvan::shell
