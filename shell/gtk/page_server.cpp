/*
 * Answers the web view's page requests from files held in memory. Registering on a context hands
 * it a static callback and a bare pointer to the server; each request then goes through the shared
 * route lookup, and is finished before the callback returns. Requests only read what the
 * constructor stored.
 */
#include "shell/gtk/page_server.hpp"

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/page_routes.hpp"

namespace orvan::shell::gtk {

PageServer::PageServer(std::span<const EmbeddedFile> files, std::string content_security_policy)
    : files_(files), content_security_policy_(std::move(content_security_policy)) {}

void PageServer::serve_on(WebKitWebContext* context) {
  // With no destroy notify, the context neither owns the server nor tells it when the registration
  // ends.
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

void PageServer::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<const PageServer*>(self)->answer(request);
}

void PageServer::answer(WebKitURISchemeRequest* request) const {
  // A miss takes the same path as a hit: the 404 has a body of its own and carries the policy too.
  const PageResponse page =
      answer_page_request(files_, kAppPagePrefix, webkit_uri_scheme_request_get_uri(request));
  // The files are compiled in and live as long as the process: no copy.
  GObjectPtr<GInputStream> body(g_memory_input_stream_new_from_data(
      page.body.data(), static_cast<gssize>(page.body.size()), nullptr));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(body.get(), static_cast<gint64>(page.body.size())));
  // The C setters need null-terminated text, which a string_view doesn't promise, hence the
  // copies.
  const std::string reason(page.reason);
  webkit_uri_scheme_response_set_status(response.get(), page.status, reason.c_str());
  const std::string content_type(page.content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy_.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership

  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace orvan::shell::gtk
