#include "shell/webview2/web_view_window.hpp"

#include <shlwapi.h>

#include <cstdio>
#include <memory>

#include "os/os_error.hpp"
#include "os/win32_last_error.hpp"
#include "shell/page_routes.hpp"
#include "shell/webview2/com_handler.hpp"
#include "shell/webview2/hresult_text.hpp"
#include "shell/webview2/message_loop.hpp"
#include "shell/webview2/wide_text.hpp"
#include "shell/webview2/window_data.hpp"
#include "shell/webview2/window_icons.hpp"

namespace orvan::shell::webview2 {
namespace {

std::wstring app_page_filter() { return to_wide(std::string(kHostedPagePrefix) + "*"); }

std::string text_of(const std::function<HRESULT(LPWSTR*)>& call) {
  return to_utf8(take_text(call).get());
}

COLORREF colour_ref(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

COREWEBVIEW2_COLOR view_colour(std::uint32_t rgb) {
  return {.A = 0xFF,
          .R = static_cast<BYTE>((rgb >> 16) & 0xFF),
          .G = static_cast<BYTE>((rgb >> 8) & 0xFF),
          .B = static_cast<BYTE>(rgb & 0xFF)};
}

std::wstring response_headers(std::string_view content_type, const std::string& policy) {
  return L"Content-Type: " + to_wide(content_type) + L"\r\nContent-Security-Policy: " +
         to_wide(policy);
}

}  // namespace

Status WebViewWindow::register_class() {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = window_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hIcon = LoadIconW(type.hInstance, MAKEINTRESOURCEW(1));
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = nullptr;  // WM_ERASEBKGND: the window's own page colour
  type.lpszClassName = kMainWindowClass;
  if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("the window class can't be registered: " +
                os::os_error_text(os::last_error_code()));
  return {};
}

WebViewWindow::WebViewWindow(ComPtr<ICoreWebView2Environment> environment, const PageFiles& files,
                             std::shared_ptr<const MainThread> main_thread, PageListener& listener)
    : environment_(std::move(environment)),
      files_(files),
      main_thread_(std::move(main_thread)),
      listener_(listener) {}

Result<std::unique_ptr<WebViewWindow>> WebViewWindow::create(
    const WindowSpec& shape, std::string_view icon_png, bool automation, CaptionTheme caption,
    ComPtr<ICoreWebView2Environment> environment, const PageFiles& files,
    std::shared_ptr<const MainThread> main_thread, PageListener& listener) {
  std::unique_ptr<WebViewWindow> window(
      new WebViewWindow(std::move(environment), files, std::move(main_thread), listener));
  window->caption_ = std::move(caption);
  if (Status made = window->make_window(shape, icon_png); !made) return fail(made.error());
  if (Status viewed = window->make_view(automation); !viewed) return fail(viewed.error());
  return window;
}

Status WebViewWindow::make_window(const WindowSpec& shape, std::string_view icon_png) {
  minimum_inner_ = {shape.min_width, shape.min_height};
  background_ = shape.background;
  background_brush_.reset(CreateSolidBrush(colour_ref(background_)));
  if (!background_brush_)
    return fail("the window's background can't be made: " +
                os::os_error_text(os::last_error_code()));
  const DWORD style = main_window_style(shape.resizable);
  // The system places the window; its size follows once its monitor's DPI is known.
  window_ = CreateWindowExW(0, kMainWindowClass, to_wide(shape.title).c_str(), style, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (window_ == nullptr)
    return fail("the window can't be made: " + os::os_error_text(os::last_error_code()));
  place_on_monitor({shape.width, shape.height}, style);
  follow_caption_theme();
  icon_png_ = icon_png;
  return set_icons();
}

void WebViewWindow::place_on_monitor(Size inner, DWORD style) const {
  const UINT dpi = GetDpiForWindow(window_);
  const Size outer = outer_size_for(inner, dpi, style, 0);
  const Size minimum = outer_size_for(minimum_inner_, dpi, style, 0);
  RECT placed{};
  GetWindowRect(window_, &placed);
  placed.right = placed.left + outer.width;
  placed.bottom = placed.top + outer.height;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT fitted = placed;
  if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor))
    fitted = fit_to_work_area(placed, minimum, monitor.rcWork);
  SetWindowPos(window_, nullptr, fitted.left, fitted.top, fitted.right - fitted.left,
               fitted.bottom - fitted.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Again at each DPI change: the sizes the system draws icons at follow it.
Status WebViewWindow::set_icons() {
  const UINT dpi = GetDpiForWindow(window_);
  const HMODULE program = GetModuleHandleW(nullptr);
  os::Win32Owned<HICON, DestroyIcon> big(window_icon(program, icon_png_, IconSize::big, dpi));
  os::Win32Owned<HICON, DestroyIcon> small(window_icon(program, icon_png_, IconSize::small, dpi));
  if (!big || !small) {
    if (icon_png_.empty()) return {};  // the class's icon stays
    return fail("the window icon can't be read: " + os::os_error_text(os::last_error_code()));
  }
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
  big_icon_ = std::move(big);  // the ones the window shows no more go
  small_icon_ = std::move(small);
  return {};
}

void WebViewWindow::follow_caption_theme() const {
  if (caption_.apps_use_dark && caption_.apply) caption_.apply(window_, caption_.apps_use_dark());
}

void WebViewWindow::paint_background(HDC context) const {
  RECT client{};
  GetClientRect(window_, &client);
  FillRect(context, &client, background_brush_.get());
}

// Before the view is made, where the runtime takes it with the options.
void WebViewWindow::give_default_background(const ComPtr<ICoreWebView2ControllerOptions>& options) {
  if (auto coloured =
          options.query<ICoreWebView2ControllerOptions3>(IID_ICoreWebView2ControllerOptions3))
    background_given_ = SUCCEEDED(coloured->put_DefaultBackgroundColor(view_colour(background_)));
}

void WebViewWindow::give_view_background() const {
  if (background_given_) return;
  if (auto coloured = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
    coloured->put_DefaultBackgroundColor(view_colour(background_));
}

Status WebViewWindow::make_view(bool automation) {
  if (Status made = make_controller(); !made) return made;
  give_view_background();
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_)
    return fail("the web view has no page view");
  if (Status settled = turn_off_browser_features(automation); !settled) return settled;
  if (Status watched = watch_view(); !watched) return watched;
  // Before anything is navigated: the view asks for nothing the files don't answer.
  if (Status served = serve_files(); !served) return served;
  fit_view_to_window();
  return {};
}

Status WebViewWindow::make_controller() {
  struct Outcome {
    bool done = false;
    HRESULT result = E_PENDING;
    ComPtr<ICoreWebView2Controller> controller;
  };
  auto outcome = std::make_shared<Outcome>();
  auto done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [outcome](HRESULT result, ICoreWebView2Controller* controller) {
        outcome->done = true;
        outcome->result = result;
        outcome->controller = ComPtr<ICoreWebView2Controller>::add_ref(controller);
        return S_OK;
      });
  // In private: as nothing of the page outlives the process on Linux, no
  // profile data stays behind, where the runtime offers it.
  HRESULT started = E_NOINTERFACE;
  if (auto newer = environment_.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10)) {
    ComPtr<ICoreWebView2ControllerOptions> options;
    if (SUCCEEDED(newer->CreateCoreWebView2ControllerOptions(options.put())) && options) {
      options->put_IsInPrivateModeEnabled(TRUE);
      give_default_background(options);
      started = newer->CreateCoreWebView2ControllerWithOptions(window_, options.get(), done.get());
    }
  }
  if (started == E_NOINTERFACE)
    started = environment_->CreateCoreWebView2Controller(window_, done.get());
  if (FAILED(started)) return fail("the web view can't be made: " + describe_hresult(started));
  if (Status waited = pump_until([&] { return outcome->done; }, "the web view"); !waited)
    return waited;
  if (FAILED(outcome->result) || !outcome->controller)
    return fail("the web view can't be made: " + describe_hresult(outcome->result));
  controller_ = outcome->controller;
  return {};
}

Status WebViewWindow::turn_off_browser_features(bool automation) const {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(settings.put())) || !settings)
    return fail("the web view's settings can't be read");
  // What the page can reach: web messages are its one way to the program, and
  // neither dev tools (outside test builds) nor host objects may open another.
  // The others only change what the user sees.
  const bool no_dev_tools = SUCCEEDED(settings->put_AreDevToolsEnabled(automation ? TRUE : FALSE));
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  const bool no_host_objects = SUCCEEDED(settings->put_AreHostObjectsAllowed(FALSE));
  settings->put_IsZoomControlEnabled(FALSE);
  const bool messages = SUCCEEDED(settings->put_IsWebMessageEnabled(TRUE));
  if (!no_dev_tools || !no_host_objects || !messages)
    return fail("the web view's settings can't be set");
  // Newer settings, where the runtime has them.
  if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  if (auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
    pinch->put_IsPinchZoomEnabled(FALSE);
  return {};
}

Status WebViewWindow::watch_view() {
  EventRegistrationToken token{};
  // Every navigation, of the page or of a frame in it, stays among the app's pages.
  auto navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        const std::string uri = text_of([args](LPWSTR* out) { return args->get_Uri(out); });
        if (!is_app_uri(kHostedPagePrefix, uri)) args->put_Cancel(TRUE);
        return S_OK;
      });
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);  // handled, and no window given: none opens
        return S_OK;
      });
  auto failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        on_process_failed(args);
        return S_OK;
      });
  if (FAILED(view_->add_NavigationStarting(navigation.get(), &token)) ||
      FAILED(view_->add_FrameNavigationStarting(navigation.get(), &token)) ||
      FAILED(view_->add_NewWindowRequested(new_window.get(), &token)) ||
      FAILED(view_->add_ProcessFailed(failed.get(), &token)))
    return fail("the web view's navigation can't be watched");
  return {};
}

Status WebViewWindow::serve_files() {
  EventRegistrationToken token{};
  auto requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return answer_request(args);
      });
  if (FAILED(view_->add_WebResourceRequested(requested.get(), &token)))
    return fail("the app's files can't be served to the web view");
  const std::wstring filter = app_page_filter();
  // Requests from workers too, where the runtime can tell them apart.
  HRESULT added = E_NOINTERFACE;
  if (auto newer = view_.query<ICoreWebView2_22>(IID_ICoreWebView2_22))
    added = newer->AddWebResourceRequestedFilterWithRequestSourceKinds(
        filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  if (added == E_NOINTERFACE)
    added =
        view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(added)) return fail("the app's files can't be served to the web view");
  return {};
}

HRESULT WebViewWindow::answer_request(ICoreWebView2WebResourceRequestedEventArgs* args) const {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return E_INVALIDARG;
  const std::string uri = text_of([&request](LPWSTR* out) { return request->get_Uri(out); });
  const PageResponse page = answer_page_request(files_.files, kHostedPagePrefix, uri);
  // The stream holds its own copy of the bytes.
  ComPtr<IStream> body(SHCreateMemStream(reinterpret_cast<const BYTE*>(page.body.data()),
                                         static_cast<UINT>(page.body.size())));
  if (!body) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT made = environment_->CreateWebResourceResponse(
      body.get(), page.status, to_wide(page.reason).c_str(),
      response_headers(page.content_type, files_.content_security_policy).c_str(), response.put());
  if (FAILED(made)) return made;
  return args->put_Response(response.get());
}

Status WebViewWindow::inject_bridge(const std::string& script, const std::string&) {
  // The token travels inside the script; messages carry nothing else of it.
  struct Outcome {
    bool done = false;
    HRESULT result = E_PENDING;
  };
  auto outcome = std::make_shared<Outcome>();
  auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
      [outcome](HRESULT result, LPCWSTR) {
        outcome->done = true;
        outcome->result = result;
        return S_OK;
      });
  const HRESULT started =
      view_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), added.get());
  if (FAILED(started))
    return fail("the bridge script can't be added: " + describe_hresult(started));
  if (Status waited = pump_until([&] { return outcome->done; }, "the bridge script"); !waited)
    return waited;
  if (FAILED(outcome->result))
    return fail("the bridge script can't be added: " + describe_hresult(outcome->result));

  EventRegistrationToken token{};
  auto received = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        return on_message(args);
      });
  if (FAILED(view_->add_WebMessageReceived(received.get(), &token)))
    return fail("the page's messages can't be received");
  return {};
}

HRESULT WebViewWindow::on_message(ICoreWebView2WebMessageReceivedEventArgs* message) {
  // What decides is the launch token inside the message; the sender's
  // address is checked too, and here it is the very frame that sent it.
  const std::string source = text_of([message](LPWSTR* out) { return message->get_Source(out); });
  // Not text (a JSON value posted as such): empty, which the host refuses.
  const std::string text =
      text_of([message](LPWSTR* out) { return message->TryGetWebMessageAsString(out); });
  // postMessage has no answer: a refusal has nobody to go back to.
  (void)listener_.on_page_message(text, is_app_uri(kHostedPagePrefix, source));
  return S_OK;
}

void WebViewWindow::on_process_failed(ICoreWebView2ProcessFailedEventArgs* failure) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  failure->get_ProcessFailedKind(&kind);
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // A page whose process is gone shows nothing: start it afresh, which
      // brings up a new process.
      if (!page_uri_.empty()) view_->Navigate(to_wide(page_uri_).c_str());
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The view went with the browser process: nothing is left to show.
      std::fprintf(stderr, "Orvan Shell: the web view's browser process ended\n");
      close();
      return;
    default: return;  // a helper process: the runtime starts another
  }
}

void WebViewWindow::show(const std::string& uri) {
  page_uri_ = uri;
  ShowWindow(window_, SW_SHOWDEFAULT);
  UpdateWindow(window_);
  controller_->put_IsVisible(TRUE);
  fit_view_to_window();
  view_->Navigate(to_wide(uri).c_str());
}

void WebViewWindow::post_to_page(const std::string& message) {
  view_->PostWebMessageAsString(to_wide(message).c_str());
}

void WebViewWindow::after_page_caught_up(std::function<void()> then) {
  auto continuation = std::make_shared<std::function<void()>>(std::move(then));
  auto ran = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, [continuation](HRESULT, LPCWSTR) {
        (*continuation)();  // a gone or crashed page has caught up too
        return S_OK;
      });
  if (FAILED(view_->ExecuteScript(L"0", ran.get())))
    main_thread_->post([continuation] { (*continuation)(); });
}

void WebViewWindow::close() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void WebViewWindow::fit_view_to_window() const {
  if (!controller_ || window_ == nullptr) return;
  RECT client{};
  GetClientRect(window_, &client);
  controller_->put_Bounds(client);
}

void WebViewWindow::keep_minimum_size(MINMAXINFO& limits) const {
  const Size outer = outer_size_for(minimum_inner_, GetDpiForWindow(window_),
                                    static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
                                    static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)));
  limits.ptMinTrackSize = {outer.width, outer.height};
}

void WebViewWindow::on_destroyed() {
  set_owner(window_, nullptr);
  window_ = nullptr;
  if (controller_) controller_->Close();
  listener_.on_window_closed();
}

WebViewWindow::~WebViewWindow() {
  if (window_ == nullptr) return;  // closed already, the view with it
  set_owner(window_, nullptr);  // gone without reporting a close
  if (controller_) controller_->Close();
  DestroyWindow(window_);
}

LRESULT WebViewWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: keep_minimum_size(*pointer_in<MINMAXINFO>(lparam)); return 0;
    case WM_DPICHANGED: {
      // The system's suggestion keeps the logical size on the new monitor.
      const RECT& suggested = *pointer_in<const RECT>(lparam);
      SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      (void)set_icons();  // a failure keeps the icons of the DPI before
      return 0;
    }
    case WM_SIZE: fit_view_to_window(); return 0;
    case WM_ERASEBKGND:
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the message's device context
      paint_background(reinterpret_cast<HDC>(wparam));
      return 1;
    case WM_SETTINGCHANGE:
      if (names_colour_set(lparam)) follow_caption_theme();
      return DefWindowProcW(window_, message, wparam, lparam);
    case WM_DESTROY: on_destroyed(); return 0;
    default: return DefWindowProcW(window_, message, wparam, lparam);
  }
}

LRESULT CALLBACK WebViewWindow::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    take_owner_from_creation(window, lparam);
    owner_of<WebViewWindow>(window)->window_ = window;
  }
  auto* self = owner_of<WebViewWindow>(window);
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  try {
    return self->handle(message, wparam, lparam);
  } catch (...) {
    std::fprintf(stderr, "Orvan Shell: the window failed to handle a message\n");
    return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace orvan::shell::webview2
