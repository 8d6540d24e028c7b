#include "shell/gtk/web_window.hpp"

#include <array>

#include "shell/bridge.hpp"
#include "shell/page_routes.hpp"

namespace orvan::shell::gtk {
namespace {

using Continuation = std::function<void()>;

constexpr std::array<const char*, 2> kAppPagePatterns = {"orvan://app/*", nullptr};
constexpr char kBridgeHandlerName[] = "orvan";

// The bridge's channel here: a script message handler whose reply to each
// message is only its acceptance or refusal; answers come back by call id.
constexpr std::string_view kChannel =
    R"JS(    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers.orvan;
    if (!handler) return null;
    const send = handler.postMessage.bind(handler);
    return {post: (text) => send(text)};)JS";

Result<GObjectPtr<GdkPixbuf>> decode_png(std::string_view png) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return fail("PNG images can't be read here");
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), &error);
  // Closed on every path: a loader dropped unclosed complains on stderr. After
  // a failed write only the write's own error says what was wrong.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  GHandle<GError, g_error_free> failure(error);
  GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (image == nullptr) return fail(failure ? failure->message : "the image is empty");
  return add_ref(image);
}

}  // namespace

Result<std::unique_ptr<WebWindow>> WebWindow::create(const WindowSpec& shape,
                                                     std::string_view icon_png, bool automation,
                                                     WebKitWebContext* context,
                                                     PageListener& listener) {
  std::unique_ptr<WebWindow> window(new WebWindow(listener));
  if (auto built = window->build(shape, icon_png, automation, context); !built)
    return fail(built.error());
  return window;
}

std::string_view WebWindow::bridge_channel() { return kChannel; }

Status WebWindow::build(const WindowSpec& shape, std::string_view icon_png, bool automation,
                        WebKitWebContext* context) {
  context_ = add_ref(context);
  if (automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
  content_.reset(webkit_user_content_manager_new());
  // The window owns the view from here on, whatever fails below.
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  view_ = make_view(automation);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  if (auto shaped = shape_window(shape, icon_png); !shaped) return shaped;
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  return {};
}

Status WebWindow::inject_bridge(const std::string& script, const std::string& token) {
  bridge_token_ = token;
  GHandle<WebKitUserScript, webkit_user_script_unref> user_script(webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAppPagePatterns.data(), nullptr));
  webkit_user_content_manager_add_script(content_.get(), user_script.get());
  const std::string signal =
      std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_.get(), kBridgeHandlerName, nullptr))
    return fail("the page's message handler could not be registered");
  return {};
}

WebKitWebView* WebWindow::make_view(bool automation) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  // The page is small and static. Without a GPU the accelerated path paints
  // fine background patterns in some tiles only, and it costs more memory.
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                     //
                                            "web-context", context_.get(),            //
                                            "user-content-manager", content_.get(),   //
                                            "settings", settings.get(),               //
                                            "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  return view;
}

Status WebWindow::shape_window(const WindowSpec& shape, std::string_view icon_png) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_role(window, shape.label.c_str());
  gtk_window_set_title(window, shape.title.c_str());
  gtk_window_set_default_size(window, shape.width, shape.height);
  GdkGeometry limits{};
  limits.min_width = shape.min_width;
  limits.min_height = shape.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, shape.resizable ? TRUE : FALSE);
  if (icon_png.empty()) return {};
  auto icon = decode_png(icon_png);
  if (!icon) return fail("the window icon can't be read: " + icon.error());
  gtk_window_set_icon(window, icon->get());
  return {};
}

WebWindow::~WebWindow() {
  // Every handler given `this` goes with it: WebKit may keep the context, the
  // content manager and an automation session alive after this window.
  for (const auto& session : automation_sessions_)
    g_signal_handlers_disconnect_by_data(session.get(), this);
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
  if (window_ == nullptr) return;  // destroyed already, the view with it
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
}

void WebWindow::show(const std::string& uri) {
  page_uri_ = uri;
  gtk_widget_show_all(window_);
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WebWindow::after_page_caught_up(std::function<void()> then) {
  // The view's messages to the page travel in order, so once this script has
  // answered, every earlier reply and event has been handled by the page.
  webkit_web_view_evaluate_javascript(view_, "0", -1, nullptr, nullptr, nullptr, on_round_trip,
                                      new Continuation(std::move(then)));
}

void WebWindow::post_to_page(const std::string& message) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "token", "s", bridge_token_.c_str());
  g_variant_dict_insert(&arguments, "message", "s", message.c_str());
  const std::string_view body = receive_call_body();
  webkit_web_view_call_async_javascript_function(
      view_, body.data(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments), nullptr,
      nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::close() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  std::string text;
  if (jsc_value_is_string(value)) text = GCharPtr(jsc_value_to_string(value)).get();
  // What decides is the launch token inside the message, which only the app's
  // own pages know. The view's address is a second guard only: WebKitGTK
  // doesn't say which frame sent a message, so this is the main frame's.
  const char* page = webkit_web_view_get_uri(window->view_);
  const bool from_app_page = page != nullptr && is_app_uri(kAppPagePrefix, page);
  const Status accepted = window->listener_.on_page_message(text, from_app_page);
  if (!accepted) {
    webkit_script_message_reply_return_error_message(reply, accepted.error().c_str());
    return TRUE;
  }
  // Made in the context WebKit already keeps for the messages: a new one
  // would cost a JavaScript VM, built while the page is still loading.
  GObjectPtr<JSCValue> null(jsc_value_new_null(jsc_value_get_context(value)));
  webkit_script_message_reply_return_value(reply, null.get());
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_app_uri(kAppPagePrefix, uri)) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default: return FALSE;
  }
}

void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                          gpointer self) {
  // A page whose process is gone shows nothing: start it afresh, which brings
  // up a new process.
  const std::string& page = static_cast<WebWindow*>(self)->page_uri_;
  if (!page.empty()) webkit_web_view_load_uri(view, page.c_str());
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->window_ = nullptr;
  window->listener_.on_window_closed();
}

void WebWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->automation_sessions_.push_back(add_ref(session));
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view_wanted), self);
}

WebKitWebView* WebWindow::on_automation_view_wanted(WebKitAutomationSession*, gpointer self) {
  return static_cast<WebWindow*>(self)->view_;
}

void WebWindow::on_round_trip(GObject* view, GAsyncResult* result, gpointer task) {
  std::unique_ptr<Continuation> then(static_cast<Continuation*>(task));
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  GHandle<GError, g_error_free> failure(error);  // a gone or crashed page has caught up too
  (*then)();
}

}  // namespace orvan::shell::gtk
