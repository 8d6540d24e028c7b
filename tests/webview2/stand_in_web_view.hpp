#pragma once
// Stand-ins for the WebView2 runtime's objects, behind the one seam the port
// has (EnvironmentMaker): each records what the backend asks of it in a
// shared log, and keeps the handlers the backend gives it so a test can
// raise the view's events. Built on the E_NOTIMPL bases that
// make_stand_ins.py generates from the SDK's header.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/webview2/com_object.hpp"
#include "shell/webview2/com_ptr.hpp"
#include "shell/webview2/environment_maker.hpp"
#include "webview2_stand_in_bases.hpp"

namespace orvan::shell::webview2::stand_in {

// Refcounting and QueryInterface for a stand-in: it answers IUnknown and the
// interfaces answers() names, as the program's own COM objects do.
template <class Base>
using Counted = ComObject<Base>;

// What every stand-in shares: the log, and how a completion is delivered
// (later: through the main loop, as the runtime does; unset: at once).
struct StandInWorld {
  std::vector<std::string> log;
  std::function<void(std::function<void()>)> later;
  bool private_mode_offered = true;  // the environment has ICoreWebView2Environment10
  bool request_sources_offered = true;  // the view has ICoreWebView2_22
  // The controller's options take a default background (ICoreWebView2ControllerOptions3),
  // and the controller itself does (ICoreWebView2Controller2).
  bool background_option_offered = true;
  bool controller_background_offered = true;
  bool complete_scripts = true;      // ExecuteScript completes on its own
  HRESULT execute_script_result = S_OK;
  const char* refused_setting = nullptr;  // a setting whose put fails, by its log name
  bool reputation_setting_offered = true;  // the settings have ICoreWebView2Settings8
  bool downloads_offered = true;           // the view has ICoreWebView2_4
  // A creation whose completion never comes: "environment", "controller" or "document script".
  const char* unanswered = nullptr;
  int refused_response_status = 0;  // CreateWebResourceResponse fails for this status
  bool unreadable_requests = false;  // a request's get_Request fails
  std::vector<std::wstring> document_scripts;

  bool never_answers(std::string_view creation) const {
    return unanswered != nullptr && creation == unanswered;
  }
  void deliver(std::function<void()> completion) {
    if (later) later(std::move(completion));
    else completion();
  }
};

class StandInWebView;

// What the backend made the view with, for a test to look at.
struct StandInObjects {
  HWND parent = nullptr;  // the window the controller was made in
  ComPtr<StandInWebView> view;
  RECT bounds{};
  std::wstring user_data_folder;
  std::wstring browser_arguments;
};

class StandInWebView final : public Counted<ICoreWebView2_22StandIn> {
 public:
  explicit StandInWebView(StandInWorld& world) : world_(world) {}
  StandInWorld& world() const { return world_; }

  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting,
      frame_navigation_starting;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message_received;
  ComPtr<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
  ComPtr<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested;
  ComPtr<ICoreWebView2DownloadStartingEventHandler> download_starting;
  std::vector<ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> pending_scripts;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                          EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE
  add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                           EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override;
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;

 protected:
  bool answers(REFIID iid) const override;

 private:
  StandInWorld& world_;
};

// The maker the port is given in place of the loader.
class StandInMaker final : public EnvironmentMaker {
 public:
  StandInMaker(StandInWorld& world, StandInObjects& objects, std::string runtime_error = {})
      : world_(world), objects_(objects), runtime_error_(std::move(runtime_error)) {}
  Status find_runtime() override;
  HRESULT create_environment(
      const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) override;

 private:
  StandInWorld& world_;
  StandInObjects& objects_;
  std::string runtime_error_;
};

// A source for make_port that hands out such a maker.
EnvironmentMakerSource stand_in_source(StandInWorld& world, StandInObjects& objects,
                                       std::string runtime_error = {});

// What a response the backend made carries.
struct StandInResponse {
  int status = 0;
  std::string reason, headers, body;
};

// Raises the view's events as the runtime would; each returns what the
// backend's handler decided.
StandInResponse request_resource(StandInWebView& view, const std::wstring& uri);
bool navigation_cancelled(StandInWebView& view, const std::wstring& uri, bool frame = false);
bool new_window_handled(StandInWebView& view);
void receive_message(StandInWebView& view, const std::wstring& source, const wchar_t* text);
// What a newer runtime tells of a failure (ICoreWebView2ProcessFailedEventArgs2).
struct FailureDetail {
  COREWEBVIEW2_PROCESS_FAILED_REASON reason;
  int exit_code;
};
void fail_process(StandInWebView& view, COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                  std::optional<FailureDetail> detail = std::nullopt);
// The state the backend gave a permission request; whether it cancelled a download.
COREWEBVIEW2_PERMISSION_STATE permission_answer(StandInWebView& view);
bool download_cancelled(StandInWebView& view);
void request_window_close(StandInWebView& view);
// Completes the oldest ExecuteScript still waiting.
void complete_script(StandInWebView& view);

std::string narrow(const std::wstring& text);

}  // namespace orvan::shell::webview2::stand_in
