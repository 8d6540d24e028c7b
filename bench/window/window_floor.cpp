// The floor for the window's figures: a bare WebKitGTK window showing the same
// page files as orvan-shell, set up the way the shell sets up its view (settings,
// window size and icon, the files on a private scheme with the same headers),
// but with no bridge, no commands and no checks. When the page has loaded it
// prints "window-floor: load-finished" on standard error.
//
//   orvan-window-floor [--answers FILE]
//
// With --answers, FILE is a script run at the start of the page that gives it
// a stand-in __SHELL__ answering from fixed values: the page then draws the
// same Apps view as the shell's, with no bridge and no check behind it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/embedded_files.hpp"
#include "base/embedded.hpp"

namespace {

constexpr char kScheme[] = "orvan";
constexpr std::string_view kPrefix = "orvan://app/";
// The shell's page policy, sent the same way.
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "connect-src ipc:; media-src 'none'";

std::string_view find_file(std::span<const orvan::EmbeddedFile> files, std::string_view name) {
  for (const auto& file : files)
    if (file.name == name) return file.bytes;
  return {};
}

const char* content_type(std::string_view name) {
  if (name.ends_with(".html")) return "text/html";
  if (name.ends_with(".css")) return "text/css";
  if (name.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

void answer(WebKitURISchemeRequest* request, gpointer) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view name =
      uri.starts_with(kPrefix) ? uri.substr(kPrefix.size()) : std::string_view();
  name = name.substr(0, name.find_first_of("?#"));
  std::string_view body = name.empty() ? std::string_view() : find_file(orvan::page_files(), name);
  const bool found = body.data() != nullptr;
  if (!found) body = "not found";
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, found ? content_type(name) : "text/plain");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fputs("window-floor: load-finished\n", stderr);
  std::fflush(stderr);
}

void set_icon(GtkWindow* window) {
  const std::string_view png = find_file(orvan::icon_files(), "128x128.png");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  g_object_unref(loader);
}

void add_answers(WebKitUserContentManager* content, const char* path) {
  gchar* script = nullptr;
  GError* error = nullptr;
  if (!g_file_get_contents(path, &script, nullptr, &error)) {
    std::fprintf(stderr, "window-floor: %s\n", error->message);
    std::exit(2);
  }
  const char* pages[] = {"orvan://app/*", nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, pages, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  g_free(script);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* answers = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "--answers") == 0) {
    answers = argv[2];
  } else if (argc != 1) {
    std::fputs("usage: orvan-window-floor [--answers FILE]\n", stderr);
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, kScheme, answer, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (answers != nullptr) add_answers(content, answers);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_title(GTK_WINDOW(window), "Orvan Shell");
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 760);
  GdkGeometry limits{};
  limits.min_width = 360;
  limits.min_height = 520;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  set_icon(GTK_WINDOW(window));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "orvan://app/index.html");
  gtk_main();
  return 0;
}
