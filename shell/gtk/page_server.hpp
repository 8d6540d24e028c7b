#pragma once
// Serves the embedded page files to the web view on the private URI scheme,
// each response carrying the page's content-security policy.
#include <span>
#include <string>

#include <webkit2/webkit2.h>

#include "base/embedded.hpp"

namespace orvan::shell::gtk {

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
