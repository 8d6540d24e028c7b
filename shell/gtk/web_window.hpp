#pragma once
// The window "main" and its web view: the page under its private scheme, the
// bridge script, navigation locked to the app's own pages, and (in test
// builds) WebDriver automation. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/result.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/page_server.hpp"
#include "shell/shell.hpp"

namespace orvan::shell::gtk {

// What the window tells its owner.
class WindowListener {
 public:
  virtual ~WindowListener() = default;
  // A message posted to the bridge's handler, to be answered or refused by
  // its id. text is empty when the message is not text; from_app_page says
  // whether the view shows one of the app's own pages.
  virtual void on_page_message(std::uint64_t id, const std::string& text, bool from_app_page) = 0;
  virtual void on_window_closed() = 0;
};

class WebWindow {
 public:
  // The server and the listener must outlive the window.
  static Result<std::unique_ptr<WebWindow>> create(const ShellConfig& config, PageServer& server,
                                                   const std::string& bridge_token,
                                                   WindowListener& listener);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  void show_and_load(const std::string& uri);
  // Runs then once everything sent to the page before this call has been
  // handled there (a round trip through the page's own event loop).
  void after_page_caught_up(std::function<void()> then);
  // Resolves the message's promise in the page with text.
  void answer(std::uint64_t id, const std::string& text);
  // Rejects the message's promise with an error.
  void refuse(std::uint64_t id, const char* reason);
  void deliver_event(const std::string& token, const std::string& name, const std::string& payload_json);
  void close();

 private:
  explicit WebWindow(WindowListener& listener) : listener_(listener) {}
  Status build(const ShellConfig& config, PageServer& server, const std::string& bridge_token);
  Status add_bridge(const std::string& bridge_token);
  WebKitWebView* make_view(bool automation);
  Status shape_window(const ShellConfig& config);

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_view_wanted(WebKitAutomationSession*, gpointer self);
  static void on_round_trip(GObject* view, GAsyncResult* result, gpointer task);

  WindowListener& listener_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  std::vector<GObjectPtr<WebKitAutomationSession>> automation_sessions_;  // to disconnect
  WebKitWebView* view_ = nullptr;  // owned by the window
  GtkWidget* window_ = nullptr;    // owned by GTK's list of toplevels until destroyed
  std::string page_uri_;           // what the view shows, to start again after a crash
  GObjectPtr<JSCContext> reply_context_;
  using ReplyPtr = GHandle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
  std::unordered_map<std::uint64_t, ReplyPtr> waiting_replies_;
  std::uint64_t next_message_id_ = 1;
};

}  // namespace orvan::shell::gtk
