#pragma once
// Serves the embedded page files to the web view on a private URI scheme,
// each response carrying the page's content-security policy.
#include <span>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "base/embedded.hpp"

namespace orvan::shell::gtk {

inline constexpr char kPageScheme[] = "orvan";
// Every app page lives under this one origin; nothing else is ever shown.
inline constexpr std::string_view kAppPagePrefix = "orvan://app/";

bool is_app_uri(std::string_view uri);
std::string app_uri(std::string_view file_name);

struct PageResponse {
  int status = 0;
  std::string_view reason;
  std::string_view content_type;
  std::string_view body;
};

// What a request for uri gets: one of the files by its exact name, or 404.
PageResponse answer_page_request(std::span<const EmbeddedFile> files, std::string_view uri);

class PageServer {
 public:
  PageServer(std::span<const EmbeddedFile> files, std::string content_security_policy);

  // Registers the scheme on context, marked secure and CORS-enabled. The
  // server must outlive the context.
  void serve_on(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void answer(WebKitURISchemeRequest* request) const;

  std::span<const EmbeddedFile> files_;
  std::string content_security_policy_;
};

}  // namespace orvan::shell::gtk
