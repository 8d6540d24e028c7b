// HTTPS on Windows is to be WinHTTP, checked against the compiled-in roots
// alone. Until that backend exists every request fails as "no answer", so
// the rest of the program builds and refuses to download rather than guess.
#include "os/http_transport.hpp"

namespace orvan::os {

class TrustedRoots {
 public:
  explicit TrustedRoots(std::string pem) : pem_(std::move(pem)) {}

 private:
  std::string pem_;
};

std::shared_ptr<const TrustedRoots> trusted_roots_from_pem(std::string pem) {
  return std::make_shared<const TrustedRoots>(std::move(pem));
}

namespace {

class UnavailableClient final : public HttpClient {
 public:
  std::expected<HttpResponse, HttpFailure> get(const std::string&, const BodyLimit&) const override {
    return std::unexpected(
        HttpFailure{HttpFailureKind::network_error, "no HTTPS client is built for Windows yet", ""});
  }
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpSettings) { return std::make_unique<UnavailableClient>(); }

}  // namespace orvan::os
