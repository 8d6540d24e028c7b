#pragma once
// The window-and-web-view shell. One backend per platform supplies its window
// port (window_port.hpp: make_window_port), which build_on puts the
// application together on; the rest of the program sees only this header.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/embedded.hpp"
#include "base/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/data_folder.hpp"

namespace orvan::shell {

class WindowPort;

struct WindowSpec {
  std::string label;
  std::string title;
  std::string page;  // the embedded file shown first, e.g. "index.html"
  int width = 0, height = 0;          // inner size, logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size
  bool resizable = true;
  // The page's own background colour, 0xRRGGBB: what the window shows before
  // the page has painted and at its edges while it is resized.
  std::uint32_t background = 0xFFFFFF;
};

struct ShellConfig {
  std::string identifier;  // reverse-domain application identifier
  WindowSpec window;
  std::string content_security_policy;
  std::span<const EmbeddedFile> page_files;
  std::string_view window_icon_png;
  bool automation = false;  // let a WebDriver drive the view (test builds only)
  // Where the application's own data folder is (AppHandle::local_data_dir),
  // and the view's profile with it where the backend keeps one.
  LocalDataFolder local_data_folder = nullptr;
};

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
