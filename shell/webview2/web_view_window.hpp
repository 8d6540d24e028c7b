#pragma once
// The main window and its WebView2 view in an environment: the app's files
// answered under the hosted origin, the bridge script and its web messages,
// navigation locked to the app's own pages, no new windows, the browser's
// own UI off. Main thread only.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/embedded.hpp"
#include "base/result.hpp"
#include "os/win32_owned.hpp"
#include "shell/shell.hpp"
#include "shell/webview2/caption_theme.hpp"
#include "shell/webview2/com_ptr.hpp"
#include "shell/webview2/process_failures.hpp"
#include "shell/webview2/webview2_sdk.hpp"
#include "shell/webview2/window_geometry.hpp"
#include "shell/window_port.hpp"

namespace orvan::shell::webview2 {

inline constexpr wchar_t kMainWindowClass[] = L"OrvanShellWindow";

// How long the window waits for each of the runtime's creations, and the
// clock its failure budget reads. Tests give a short wait and a fake clock.
inline constexpr std::chrono::seconds kRuntimeWaitLimit{30};
struct RuntimeTiming {
  std::chrono::milliseconds wait_limit = kRuntimeWaitLimit;
  SteadyClock clock = [] { return std::chrono::steady_clock::now(); };
};

// A new environment, made as the port made the window's first.
using EnvironmentSource = std::function<Result<ComPtr<ICoreWebView2Environment>>()>;

// What every view of the port serves.
struct PageFiles {
  std::span<const EmbeddedFile> files;
  std::string content_security_policy;
};

class WebViewWindow final : public PageWindow {
 public:
  // The main window's class, with the program's own icon (resource 1) and no
  // brush: each window paints its page's own background.
  static Status register_class();

  // The listener and the files must outlive the window. The title bar's
  // icons come from the program's icon resource, or where it has none from
  // icon_png; caption follows the system's app theme.
  static Result<std::unique_ptr<WebViewWindow>> create(
      const WindowSpec& shape, std::string_view icon_png, bool automation, CaptionTheme caption,
      ComPtr<ICoreWebView2Environment> environment, const PageFiles& files,
      std::shared_ptr<const MainThread> main_thread, PageListener& listener,
      EnvironmentSource renewed_environment, const RuntimeTiming& timing);
  ~WebViewWindow() override;
  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

  Status inject_bridge(const std::string& script, const std::string& token) override;
  void show(const std::string& uri) override;
  void post_to_page(const std::string& message) override;
  // A script's round trip: the view hands web messages and scripts to the
  // page in the order they were given.
  void after_page_caught_up(std::function<void()> then) override;
  void close() override;

 private:
  WebViewWindow(ComPtr<ICoreWebView2Environment> environment, const PageFiles& files,
                std::shared_ptr<const MainThread> main_thread, PageListener& listener,
                EnvironmentSource renewed_environment, const RuntimeTiming& timing);
  Status make_window(const WindowSpec& shape, std::string_view icon_png);
  void place_on_monitor(Size inner, DWORD style) const;
  Status set_icons();
  void follow_caption_theme() const;
  void paint_background(HDC context) const;
  void give_default_background(const ComPtr<ICoreWebView2ControllerOptions>& options);
  void give_view_background() const;
  Status make_view(bool automation);
  Status make_controller();
  HRESULT start_controller(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done);
  Status turn_off_browser_features(bool automation) const;
  Status watch_view();
  Status serve_files();
  Status refuse_page_requests();
  Status add_bridge();
  void recreate_view(const std::string& why);
  void move_focus() const;
  void on_resized(WPARAM kind);
  void on_activated(WPARAM state) const;
  void note_position_changed() const;

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) noexcept;
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void fit_view_to_window() const;
  void keep_minimum_size(MINMAXINFO& limits) const;
  void on_destroyed();

  HRESULT answer_request(ICoreWebView2WebResourceRequestedEventArgs* args) const;
  HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* message);
  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* failure);
  ComPtr<ICoreWebView2WebResourceResponse> make_response(
      ICoreWebView2WebResourceRequestedEventArgs* args) const;
  ComPtr<ICoreWebView2WebResourceResponse> internal_error_response() const;

  ComPtr<ICoreWebView2Environment> environment_;
  const PageFiles& files_;
  std::shared_ptr<const MainThread> main_thread_;
  PageListener& listener_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  HWND window_ = nullptr;  // destroyed by the system on close, or by the destructor
  os::Win32Owned<HICON, DestroyIcon> big_icon_, small_icon_;
  std::string icon_png_;  // where the program has no icon resource
  CaptionTheme caption_;
  std::uint32_t background_ = 0xFFFFFF;  // 0xRRGGBB
  os::Win32Owned<HBRUSH, DeleteObject> background_brush_;
  bool background_given_ = false;  // with the controller's options
  Size minimum_inner_;  // logical
  std::string page_uri_;  // what the view shows, to start again after a crash
  EnvironmentSource renewed_environment_;
  std::chrono::milliseconds wait_limit_;
  ProcessFailures failures_;
  bool automation_ = false;
  std::string bridge_script_;  // added again to a view made anew
  bool minimized_ = false;
  // Tasks posted to the main thread run only while the window lives.
  std::shared_ptr<WebViewWindow*> self_ = std::make_shared<WebViewWindow*>(this);
};

}  // namespace orvan::shell::webview2
