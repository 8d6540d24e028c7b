#pragma once
// The trusted roots as OpenSSL sees them: one certificate store per set, and
// the one TLS client context built on it that every connection is handed.
#include <memory>
#include <string>

#include <openssl/x509.h>

#include "base/owned.hpp"
#include "os/http/http_transport.hpp"

namespace boost::asio::ssl {
class context;
}

namespace orvan::os {

class TrustedRoots {
 public:
  // Parses every certificate in the PEM text and builds the TLS context, once,
  // when the set is made (at start-up), so no request pays for either. Blocks
  // that don't parse are skipped; an empty store trusts nothing.
  explicit TrustedRoots(const std::string& pem);
  ~TrustedRoots();
  TrustedRoots(const TrustedRoots&) = delete;
  TrustedRoots& operator=(const TrustedRoots&) = delete;

  // Only read after construction: safe to share across threads.
  X509_STORE* store() const { return store_.get(); }

  // TLS 1.2 or 1.3, the peer's chain checked against these roots alone, no
  // session cache and no tickets. Connections only take a reference to it
  // (SSL_new), which OpenSSL allows from any thread. Null when OpenSSL could
  // not make it; a client then refuses to connect.
  boost::asio::ssl::context* tls_context() const { return tls_context_.get(); }

 private:
  Owned<X509_STORE, X509_STORE_free> store_;
  std::unique_ptr<boost::asio::ssl::context> tls_context_;
};

}  // namespace orvan::os
