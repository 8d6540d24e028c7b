#pragma once
// The window and its web view on the port's web context: the bridge script and
// its message handler, navigation locked to the app's own pages, and (in test
// builds) WebDriver automation. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/result.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"
#include "shell/window_port.hpp"

namespace orvan::shell::gtk {

class WebWindow final : public PageWindow {
 public:
  // The listener must outlive the window; the context serves its pages.
  static Result<std::unique_ptr<WebWindow>> create(const WindowSpec& shape,
                                                   std::string_view icon_png, bool automation,
                                                   WebKitWebContext* context,
                                                   PageListener& listener);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // The bridge's channel on this backend: a script message handler.
  static std::string_view bridge_channel();

  Status inject_bridge(const std::string& script, const std::string& token) override;
  void show(const std::string& uri) override;
  void post_to_page(const std::string& message) override;
  // A round trip through the page's own event loop.
  void after_page_caught_up(std::function<void()> then) override;
  void close() override;

 private:
  explicit WebWindow(PageListener& listener) : listener_(listener) {}
  Status build(const WindowSpec& shape, std::string_view icon_png, bool automation,
               WebKitWebContext* context);
  WebKitWebView* make_view(bool automation);
  Status shape_window(const WindowSpec& shape, std::string_view icon_png);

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

  PageListener& listener_;
  std::string bridge_token_;  // from inject_bridge
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  std::vector<GObjectPtr<WebKitAutomationSession>> automation_sessions_;  // to disconnect
  WebKitWebView* view_ = nullptr;  // owned by the window
  GtkWidget* window_ = nullptr;    // owned by GTK's list of toplevels until destroyed
  std::string page_uri_;           // what the view shows, to start again after a crash
};

}  // namespace orvan::shell::gtk
