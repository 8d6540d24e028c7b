// The shell on Windows: the window port filled in with Win32 and WebView2.
#include "shell/webview2/webview2_port.hpp"

#include <cstdlib>
#include <filesystem>

#include "shell/data_folder.hpp"
#include "shell/page_routes.hpp"
#include "shell/shell.hpp"
#include "shell/web_message_channel.hpp"
#include "shell/webview2/com_apartment.hpp"
#include "shell/webview2/completion.hpp"
#include "shell/webview2/environment_options.hpp"
#include "shell/webview2/hresult_text.hpp"
#include "shell/webview2/loader.hpp"
#include "shell/webview2/message_loop.hpp"
#include "shell/webview2/message_queue.hpp"
#include "shell/webview2/web_view_window.hpp"

namespace orvan::shell {
namespace webview2 {
namespace {

// Test builds let a WebDriver attach to the view's DevTools port.
constexpr wchar_t kAutomationArguments[] = L"--remote-debugging-port=9222";

// The browser process keeps its data (caches, crash reports) in a folder the
// user can write, never beside the program: an installed program's folder is
// read-only. It is the application's own, whatever the program file is named.
Result<std::filesystem::path> user_data_folder(const PortSettings& settings, bool automation) {
  auto app_folder = app_data_dir(settings.local_data_folder(), settings.identifier);
  if (!app_folder) return fail("the local data folder is unknown: " + app_folder.error());
  return profile_folder(*app_folder,
                        {.automation = automation, .elevated = settings.is_elevated()});
}

class WebView2Port final : public WindowPort {
 public:
  WebView2Port(EnvironmentMakerSource environments, PortSettings settings, RuntimeTiming timing)
      : environments_(std::move(environments)),
        settings_(std::move(settings)),
        timing_(std::move(timing)) {}

  // The runtime first: without it nothing else is worth making.
  Status start() override {
    auto maker = environments_();
    if (!maker) return fail(maker.error());
    maker_ = std::move(*maker);
    if (Status runtime = maker_->find_runtime(); !runtime) return runtime;
    // The manifest sets it already; a host program without one gets it here.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    auto apartment = ComApartment::enter();
    if (!apartment) return fail(apartment.error());
    apartment_ = std::move(*apartment);
    if (Status registered = WebViewWindow::register_class(); !registered) return registered;
    auto queue = MessageQueue::create();
    if (!queue) return fail(queue.error());
    queue_ = std::move(*queue);
    return {};
  }

  std::shared_ptr<const MainThread> main_thread() override { return queue_; }

  std::string_view page_prefix() const override { return kHostedPagePrefix; }

  void serve_page_files(std::span<const EmbeddedFile> files,
                        const std::string& content_security_policy) override {
    files_ = {files, content_security_policy};
  }

  std::string_view bridge_channel() const override { return web_message_channel_js(); }

  Result<std::unique_ptr<PageWindow>> create_window(const WindowSpec& shape,
                                                    std::string_view icon_png, bool automation,
                                                    PageListener& listener) override {
    auto environment = make_environment(automation);
    if (!environment) return fail(environment.error());
    auto window = WebViewWindow::create(
        shape, icon_png, automation, settings_.caption, std::move(*environment), files_, queue_,
        listener, [this, automation] { return make_environment(automation); }, timing_);
    if (!window) return fail(window.error());
    return std::unique_ptr<PageWindow>(std::move(*window));
  }

  [[noreturn]] void run_loop() override {
    run_message_loop();
    std::exit(0);  // not reached: closing the window ends the process
  }

 private:
  Result<ComPtr<ICoreWebView2Environment>> make_environment(bool automation) {
    auto folder = user_data_folder(settings_, automation);
    if (!folder) return fail(folder.error());
    auto options = make_environment_options(
        {.additional_browser_arguments = automation ? kAutomationArguments : L"",
         .target_compatible_browser_version = ORVAN_WEBVIEW2_TARGET_VERSION});
    auto made = wait_for_completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    ComPtr<ICoreWebView2Environment>>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
          return maker_->create_environment(folder->wstring(), options.get(), done);
        },
        "the web view's environment", timing_.wait_limit);
    if (!made) return fail(made.error());
    if (FAILED(made->result) || !made->value)
      return fail(describe_runtime_failure(FAILED(made->result) ? made->result : E_POINTER));
    return made->value;
  }

  EnvironmentMakerSource environments_;
  PortSettings settings_;
  RuntimeTiming timing_;
  std::unique_ptr<ComApartment> apartment_;    // ends COM after everything below
  std::unique_ptr<EnvironmentMaker> maker_;    // keeps the loader while views live
  std::shared_ptr<MessageQueue> queue_;
  PageFiles files_;  // the views answer from these: outlives them
};

}  // namespace

std::unique_ptr<WindowPort> make_port(EnvironmentMakerSource environments, PortSettings settings,
                                      RuntimeTiming timing) {
  return std::make_unique<WebView2Port>(std::move(environments), std::move(settings),
                                        std::move(timing));
}

}  // namespace webview2

std::unique_ptr<WindowPort> make_window_port(const ShellConfig& config) {
  return webview2::make_port(
      webview2::load_loader_beside_program,
      {.identifier = config.identifier, .local_data_folder = config.local_data_folder});
}

}  // namespace orvan::shell
