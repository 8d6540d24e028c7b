/*
 * Plays the WebView2 runtime in tests of the backend, with no browser behind it. Control runs from
 * StandInMaker::create_environment to an environment, whose make_controller puts a new view in
 * StandInObjects and delivers a controller that hands that view out. The view keeps the handlers
 * the backend registers; the free functions at the end invoke them with an argument object and,
 * where there is an answer, read it back. StandInWorld carries the shared log and the switches
 * that withhold interfaces, refuse calls or leave completions undelivered. World and objects are
 * held by reference, so both must outlive everything made here, and an event can be raised only
 * once its handler is registered.
 */
#include "stand_in_web_view.hpp"

#include <cstdio>

#include "shell/webview2/environment_options.hpp"
#include "shell/webview2/wide_text.hpp"

namespace orvan::shell::webview2::stand_in {
namespace {

// Gives "#rrggbb/aa" in lower-case hex: R 255, G 128, B 0, A 255 becomes "#ff8000/ff". Each
// channel is one byte, so the text is ten characters at most and fits the buffer with its
// terminator.
std::string colour_text(COREWEBVIEW2_COLOR colour) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x/%02x", colour.R, colour.G, colour.B, colour.A);
  return text;
}

// Reads a string that a COM getter returns through an out pointer. The text is copied into the
// result because the CoTaskText holding it ends with this function; "(none)" marks a getter that
// yielded no string.
std::wstring text_of(const std::function<HRESULT(LPWSTR*)>& call) {
  const CoTaskText text = take_text(call);
  return text ? std::wstring(text.get()) : std::wstring(L"(none)");
}

// The settings object keeps no values of its own: get_Settings makes a new one on each call, so
// what was set can be read only from the world's log.
class StandInSettings final : public Counted<ICoreWebView2Settings8StandIn> {
 public:
  explicit StandInSettings(StandInWorld& world) : world_(world) {}
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override {
    return note("dev tools", on);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
    return note("context menus", on);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override {
    return note("status bar", on);
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL on) override {
    return note("host objects", on);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return note("zoom", on); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) override {
    return note("web messages", on);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) override {
    return note("accelerator keys", on);
  }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL on) override {
    return note("pinch zoom", on);
  }
  HRESULT STDMETHODCALLTYPE put_IsReputationCheckingRequired(BOOL on) override {
    return note("reputation checking", on);
  }

 protected:
  // Versions up to 5 are answered unconditionally, while 6 to 8 come and go together. With the
  // switch off, asking for ICoreWebView2Settings8 fails as on an older runtime, and the reputation
  // setting can't be reached through it.
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2Settings) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings2) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings3) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings4) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings5) ||
           (world_.reputation_setting_offered && (IsEqualIID(iid, IID_ICoreWebView2Settings6) ||
                                                  IsEqualIID(iid, IID_ICoreWebView2Settings7) ||
                                                  IsEqualIID(iid, IID_ICoreWebView2Settings8)));
  }

 private:
  // Logs first and decides afterwards, so a refused setting still shows up as attempted. With
  // refused_setting "zoom", put_IsZoomControlEnabled(FALSE) logs "setting zoom off" and returns
  // E_FAIL.
  HRESULT note(const char* setting, BOOL on) {
    world_.log.push_back(std::string("setting ") + setting + (on ? " on" : " off"));
    // The null test must come first, since a string_view can't be built from a null pointer. Going
    // through string_view compares the characters, not the addresses.
    const bool refused =
        world_.refused_setting != nullptr && std::string_view(world_.refused_setting) == setting;
    return refused ? E_FAIL : S_OK;
  }
  StandInWorld& world_;
};

class StandInController final : public Counted<ICoreWebView2Controller2StandIn> {
 public:
  StandInController(StandInWorld& world, StandInObjects& objects)
      : world_(world), objects_(objects) {}
  // Only the latest bounds are kept, and nothing is logged, so a resize can't be placed among the
  // other log lines.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    objects_.bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    world_.log.emplace_back(visible ? "view visible" : "view hidden");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    // The caller gets a reference of its own to release, while objects_ keeps the one it has. The
    // view is looked up at the time of the call, so after a second controller is made, both
    // controllers hand out the newer view.
    objects_.view.get()->AddRef();
    *view = objects_.view.get();
    return S_OK;
  }
  // Closing is only noted: the view and its handlers stay in objects_, so events can still be
  // raised afterwards.
  HRESULT STDMETHODCALLTYPE Close() override {
    world_.log.emplace_back("controller closed");
    return S_OK;
  }
  // Logged as "view background", where the controller options log "option background", so a test
  // can tell which of the two routes the backend took.
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    world_.log.push_back("view background " + colour_text(colour));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    world_.log.emplace_back(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
                                ? "focus moved"
                                : "focus moved for another reason");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    world_.log.emplace_back("position noted");
    return S_OK;
  }

 protected:
  // Without ICoreWebView2Controller2 the backend can't set a background on the controller and has
  // to manage with the options or go without.
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2Controller) ||
           (world_.controller_background_offered && IsEqualIID(iid, IID_ICoreWebView2Controller2));
  }

 private:
  StandInWorld& world_;
  StandInObjects& objects_;
};

class StandInControllerOptions final : public Counted<ICoreWebView2ControllerOptions3StandIn> {
 public:
  explicit StandInControllerOptions(StandInWorld& world) : world_(world) {}
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL on) override {
    world_.log.emplace_back(on ? "in private" : "not in private");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    world_.log.push_back("option background " + colour_text(colour));
    return S_OK;
  }

 protected:
  // Versions 2 and 3 share one switch because ICoreWebView2ControllerOptions3 builds on 2. The
  // private mode setter belongs to the base interface, so it stays reachable either way.
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2ControllerOptions) ||
           (world_.background_option_offered &&
            (IsEqualIID(iid, IID_ICoreWebView2ControllerOptions2) ||
             IsEqualIID(iid, IID_ICoreWebView2ControllerOptions3)));
  }

 private:
  StandInWorld& world_;
};

class StandInResourceResponse final : public Counted<ICoreWebView2WebResourceResponseStandIn> {
 public:
  // The parameter hides the member of the same name: the initializer moves the argument into the
  // member.
  explicit StandInResourceResponse(StandInResponse response) : response(std::move(response)) {}
  // Public so that StandInRequestArgs::response can read it back after its downcast.
  StandInResponse response;

 protected:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2WebResourceResponse);
  }
};

class StandInEnvironment final : public Counted<ICoreWebView2Environment10StandIn> {
 public:
  StandInEnvironment(StandInWorld& world, StandInObjects& objects)
      : world_(world), objects_(objects) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    return make_controller(parent, done);
  }
  // The new object's first reference goes to the caller, so there is no AddRef here, unlike in
  // get_CoreWebView2, which shares an existing object.
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override {
    *options = new StandInControllerOptions(world_);
    return S_OK;
  }
  // The options are ignored here, because their setters have already logged what the backend
  // chose. Both ways of making a controller therefore behave the same from this point on.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions*,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    return make_controller(parent, done);
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    // A refusal leaves the out pointer unwritten. The default of 0 is no HTTP status, so real
    // responses are refused only when a test picks one.
    if (status == world_.refused_response_status) return E_OUTOFMEMORY;
    // reason and headers are turned into std::wstring on the way into narrow, so neither may be
    // null.
    StandInResponse made{status, narrow(reason), narrow(headers), {}};
    char buffer[4096];
    ULONG read = 0;
    // Reads from the stream's current position until a read fails or brings nothing. IStream may
    // report the end with S_FALSE, which counts as success, so the byte count is what ends the
    // loop: 5000 bytes can arrive as 4096, then 904, then 0. A null stream gives an empty body.
    while (content != nullptr && SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0)
      made.body.append(buffer, read);
    *response = new StandInResourceResponse(std::move(made));
    return S_OK;
  }

 protected:
  // ICoreWebView2Environment10 is what carries the controller options, so turning it off leaves
  // the backend only the plain way to make a controller.
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2Environment) ||
           (world_.private_mode_offered && IsEqualIID(iid, IID_ICoreWebView2Environment10));
  }

 private:
  HRESULT make_controller(HWND parent,
                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
    world_.log.emplace_back("controller made");
    objects_.parent = parent;
    // The view must be in place before the completion is delivered: with no later function set,
    // the handler runs inside deliver and may call get_CoreWebView2 straight away.
    objects_.view = ComPtr<StandInWebView>(new StandInWebView(world_));
    ComPtr<ICoreWebView2Controller> controller(new StandInController(world_, objects_));
    // The caller only lends the handler for this call, and the completion may run long after it
    // returns, so a reference is taken.
    auto handler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::add_ref(done);
    // The request still succeeds, and the log line, parent and view are already set; only the
    // completion is missing. The controller is let go on return.
    if (world_.never_answers("controller")) return S_OK;
    // Captured by value, the two pointers keep handler and controller alive until the completion
    // has run. After that the controller lives on only if the handler took a reference.
    world_.deliver([handler, controller] { handler->Invoke(S_OK, controller.get()); });
    return S_OK;
  }
  StandInWorld& world_;
  StandInObjects& objects_;
};

class StandInRequest final : public Counted<ICoreWebView2WebResourceRequestStandIn> {
 public:
  explicit StandInRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }

 protected:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequest);
  }

 private:
  std::wstring uri_;
};

// Carries one request to the backend's handler and its response back, so each raised event needs a
// fresh object.
class StandInRequestArgs final : public Counted<ICoreWebView2WebResourceRequestedEventArgsStandIn> {
 public:
  StandInRequestArgs(std::wstring uri, bool unreadable)
      : request_(new StandInRequest(std::move(uri))), unreadable_(unreadable) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    // Fails without touching the out pointer, which lets a test see what the handler does when it
    // can't learn the address asked for.
    if (unreadable_) return E_FAIL;
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Holds a reference so the response outlasts the handler's own pointer. A second call replaces
    // the first response.
    response_ = ComPtr<ICoreWebView2WebResourceResponse>::add_ref(response);
    return S_OK;
  }
  // Returns a copy, usable after the arguments are gone. Status 0 means the handler set no
  // response.
  StandInResponse response() const {
    if (!response_) return {};
    // This cast holds only for responses made by StandInEnvironment::CreateWebResourceResponse;
    // any other implementation of the interface would be read as the wrong type.
    return static_cast<StandInResourceResponse*>(response_.get())->response;
  }

 protected:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequestedEventArgs);
  }

 private:
  ComPtr<StandInRequest> request_;
  bool unreadable_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

class StandInNavigationArgs final
    : public Counted<ICoreWebView2NavigationStartingEventArgsStandIn> {
 public:
  explicit StandInNavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  // Any non-zero BOOL cancels, and the last call wins.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel != FALSE;
    return S_OK;
  }
  bool cancelled = false;

 protected:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs);
  }

 private:
  std::wstring uri_;
};

class StandInNewWindowArgs final : public Counted<ICoreWebView2NewWindowRequestedEventArgsStandIn> {
 public:
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL done) override {
    handled = done != FALSE;
    return S_OK;
  }
  // Only the fact of the call is recorded, even for a null window; the window itself isn't kept.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    new_window_given = true;
    return S_OK;
  }
  bool handled = false, new_window_given = false;

 protected:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs);
  }
};

class StandInMessageArgs final : public Counted<ICoreWebView2WebMessageReceivedEventArgsStandIn> {
 public:
  // A null text stands for a message that isn't a string. is_text_ keeps that apart from an empty
  // string message, since text_ is empty in both cases.
  StandInMessageArgs(std::wstring source, const wchar_t* text)
      : source_(std::move(source)),
        text_(text != nullptr ? text : L""),
        is_text_(text != nullptr) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return copy_out(source_, source);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!is_text_) {
      *text = nullptr;
      return E_INVALIDARG;  // as the runtime answers for a message that isn't a string
    }
    return copy_out(text_, text);
  }

 protected:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventArgs);
  }

 private:
  std::wstring source_, text_;
  bool is_text_;
};

// Without a detail this is the failure event of an older runtime, which tells the kind alone.
class StandInProcessFailedArgs final : public Counted<ICoreWebView2ProcessFailedEventArgs2StandIn> {
 public:
  StandInProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                           std::optional<FailureDetail> detail)
      : kind_(kind), detail_(detail) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  // Reads detail_ unchecked, as get_ExitCode does: both belong to
  // ICoreWebView2ProcessFailedEventArgs2, which answers() grants only when there is a detail.
  // Loosening that condition would make these reads undefined.
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
    *reason = detail_->reason;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override {
    *code = detail_->exit_code;
    return S_OK;
  }

 protected:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs) ||
           (detail_ && IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs2));
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  std::optional<FailureDetail> detail_;
};

class StandInPermissionArgs final
    : public Counted<ICoreWebView2PermissionRequestedEventArgsStandIn> {
 public:
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE given) override {
    state = given;
    return S_OK;
  }
  // Stays at the default when the handler gives no state, so a test can tell an undecided request
  // from one allowed or denied.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

 protected:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2PermissionRequestedEventArgs);
  }
};

class StandInDownloadArgs final : public Counted<ICoreWebView2DownloadStartingEventArgsStandIn> {
 public:
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel != FALSE;
    return S_OK;
  }
  bool cancelled = false;

 protected:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2DownloadStartingEventArgs);
  }
};

// Each event has a single slot, so registering again drops the earlier handler. The token is 1 for
// every registration and can't tell handlers apart.
template <class Handler>
HRESULT keep(ComPtr<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
  slot = ComPtr<Handler>::add_ref(handler);
  token->value = 1;
  return S_OK;
}

}  // namespace

// Only the pointer is passed on, so text after an embedded null character is lost.
std::string narrow(const std::wstring& text) { return to_utf8(text.c_str()); }

// Only the base interface, 4 and 22 are ever answered. A query for a version in between fails even
// though the class implements it, so a backend that starts asking for one needs it added here.
bool StandInWebView::answers(REFIID iid) const {
  return IsEqualIID(iid, IID_ICoreWebView2) ||
         (world_.downloads_offered && IsEqualIID(iid, IID_ICoreWebView2_4)) ||
         (world_.request_sources_offered && IsEqualIID(iid, IID_ICoreWebView2_22));
}

HRESULT StandInWebView::get_Settings(ICoreWebView2Settings** settings) {
  *settings = new StandInSettings(world_);
  return S_OK;
}
// Only logs: no NavigationStarting event follows, and a test raises that itself with
// navigation_cancelled.
HRESULT StandInWebView::Navigate(LPCWSTR uri) {
  world_.log.push_back("navigate " + narrow(uri));
  return S_OK;
}
HRESULT StandInWebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                               EventRegistrationToken* token) {
  return keep(navigation_starting, handler, token);
}
// Frames share the handler type with top-level navigation but have their own slot, so a test can
// raise either one alone.
HRESULT StandInWebView::add_FrameNavigationStarting(
    ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) {
  return keep(frame_navigation_starting, handler, token);
}
HRESULT StandInWebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                               EventRegistrationToken* token) {
  return keep(new_window_requested, handler, token);
}
HRESULT StandInWebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                          EventRegistrationToken* token) {
  return keep(process_failed, handler, token);
}
// Logged, unlike the navigation handlers, so the log shows whether it was registered before a line
// such as "navigate".
HRESULT StandInWebView::add_WebResourceRequested(
    ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) {
  world_.log.emplace_back("resource handler");
  return keep(resource_requested, handler, token);
}
HRESULT StandInWebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                               EventRegistrationToken* token) {
  world_.log.emplace_back("message handler");
  return keep(message_received, handler, token);
}
// The filter is logged but not applied: request_resource calls the handler for whatever address it
// is given. A pattern of "*" with the ALL context logs "filter * all".
HRESULT StandInWebView::AddWebResourceRequestedFilter(
    const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  world_.log.push_back("filter " + narrow(uri) +
                       (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ? " all" : ""));
  return S_OK;
}
// The suffix tells this call from the plain filter: "*" with all contexts and all source kinds
// logs "filter * all from every source".
HRESULT StandInWebView::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  world_.log.push_back(
      "filter " + narrow(uri) + (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ? " all" : "") +
      (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL ? " from every source" : ""));
  return S_OK;
}
// The log gets a fixed line that marks the order, and the script's text goes to document_scripts.
// Both happen even when the completion is withheld.
HRESULT StandInWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  world_.log.emplace_back("document script");
  world_.document_scripts.emplace_back(script);
  auto done =
      ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::add_ref(handler);
  if (!world_.never_answers("document script"))
    world_.deliver([done] { done->Invoke(S_OK, L"script-1"); });
  return S_OK;
}
HRESULT StandInWebView::add_PermissionRequested(
    ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) {
  return keep(permission_requested, handler, token);
}
HRESULT StandInWebView::add_WindowCloseRequested(
    ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) {
  return keep(window_close_requested, handler, token);
}
HRESULT StandInWebView::add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                             EventRegistrationToken* token) {
  return keep(download_starting, handler, token);
}
HRESULT StandInWebView::PostWebMessageAsString(LPCWSTR message) {
  world_.log.push_back("to page " + narrow(message));
  return S_OK;
}
HRESULT StandInWebView::ExecuteScript(LPCWSTR script,
                                      ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  // Checked before logging, so a failed call leaves no "script" line and its handler is never
  // invoked, whereas a refused setting is logged.
  if (FAILED(world_.execute_script_result)) return world_.execute_script_result;
  world_.log.push_back("script " + narrow(script));
  auto done = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::add_ref(handler);
  // With complete_scripts off, the handler waits in pending_scripts until complete_script takes
  // it. The "0" is the script's result as JSON text, the form in which ExecuteScript reports
  // results.
  if (world_.complete_scripts) world_.deliver([done] { done->Invoke(S_OK, L"0"); });
  else pending_scripts.push_back(done);
  return S_OK;
}

// An empty runtime_error_ means the runtime was found; any other text becomes the failure's
// message.
Status StandInMaker::find_runtime() {
  if (!runtime_error_.empty()) return fail(runtime_error_);
  return {};
}

HRESULT StandInMaker::create_environment(
    const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  world_.log.emplace_back("environment made");
  objects_.user_data_folder = user_data_folder;
  // The options are read during the call because they are only borrowed, and no reference to them
  // is kept.
  objects_.browser_arguments =
      text_of([options](LPWSTR* out) { return options->get_AdditionalBrowserArguments(out); });
  ComPtr<ICoreWebView2Environment> environment(new StandInEnvironment(world_, objects_));
  auto handler = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::add_ref(done);
  if (world_.never_answers("environment")) return S_OK;
  // With no later function set, the handler runs before create_environment returns, and a
  // controller it asks for is made inside the same call.
  world_.deliver([handler, environment] { handler->Invoke(S_OK, environment.get()); });
  return S_OK;
}

// The error text is copied into the source, but world and objects are captured by reference. Each
// call of the source makes a new maker that writes to the same log.
EnvironmentMakerSource stand_in_source(StandInWorld& world, StandInObjects& objects,
                                       std::string runtime_error) {
  return [&world, &objects, runtime_error]() -> Result<std::unique_ptr<EnvironmentMaker>> {
    return std::unique_ptr<EnvironmentMaker>(
        std::make_unique<StandInMaker>(world, objects, runtime_error));
  };
}

StandInResponse request_resource(StandInWebView& view, const std::wstring& uri) {
  ComPtr<StandInRequestArgs> args(new StandInRequestArgs(uri, view.world().unreadable_requests));
  // A failing handler and one that sets no response look alike to the caller: both give status 0.
  if (FAILED(view.resource_requested->Invoke(&view, args.get()))) return {};
  return args->response();
}

bool navigation_cancelled(StandInWebView& view, const std::wstring& uri, bool frame) {
  ComPtr<StandInNavigationArgs> args(new StandInNavigationArgs(uri));
  auto& handler = frame ? view.frame_navigation_starting : view.navigation_starting;
  // The handler's own return code is ignored; only the flag it set on the arguments counts.
  handler->Invoke(&view, args.get());
  return args->cancelled;
}

// True only when the handler claimed the request and supplied no window, which means that nothing
// opens. Handled with a window given is false, as is not handled at all.
bool new_window_handled(StandInWebView& view) {
  ComPtr<StandInNewWindowArgs> args(new StandInNewWindowArgs());
  view.new_window_requested->Invoke(&view, args.get());
  return args->handled && !args->new_window_given;
}

// A null text raises a message that isn't a string, for which TryGetWebMessageAsString fails.
void receive_message(StandInWebView& view, const std::wstring& source, const wchar_t* text) {
  ComPtr<StandInMessageArgs> args(new StandInMessageArgs(source, text));
  view.message_received->Invoke(&view, args.get());
}

void fail_process(StandInWebView& view, COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                  std::optional<FailureDetail> detail) {
  ComPtr<StandInProcessFailedArgs> args(new StandInProcessFailedArgs(kind, detail));
  view.process_failed->Invoke(&view, args.get());
}

COREWEBVIEW2_PERMISSION_STATE permission_answer(StandInWebView& view) {
  ComPtr<StandInPermissionArgs> args(new StandInPermissionArgs());
  view.permission_requested->Invoke(&view, args.get());
  return args->state;
}

// False also when the handler left the download alone, since the flag starts out false.
bool download_cancelled(StandInWebView& view) {
  ComPtr<StandInDownloadArgs> args(new StandInDownloadArgs());
  view.download_starting->Invoke(&view, args.get());
  return args->cancelled;
}

// This event has no data of its own, so the handler gets null arguments and must not use them.
void request_window_close(StandInWebView& view) {
  view.window_close_requested->Invoke(&view, nullptr);
}

// Needs at least one waiting script, as front() on an empty vector is undefined.
void complete_script(StandInWebView& view) {
  auto handler = view.pending_scripts.front();
  // Removed before the handler runs, because the handler may call ExecuteScript and add to this
  // same vector. The copy taken above keeps the handler alive meanwhile.
  view.pending_scripts.erase(view.pending_scripts.begin());
  handler->Invoke(S_OK, L"0");
}

}  // namespace orvan::shell::webview2::stand_in
