#pragma once
// The trusted roots as OpenSSL sees them: one certificate store per set, and
// the one TLS client context every request made with the set starts from.
// Both are built when the set is made and only read afterwards, so a set is
// shared by any number of clients on any threads. The context keeps no
// sessions: each request opens its own connection and runs a full handshake.
#include <memory>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "os/http_transport.hpp"
#include "os/openssl_owned.hpp"

namespace orvan::os {

class TrustedRoots {
 public:
  // Every certificate in the PEM text; blocks that don't parse are skipped,
  // and an empty store trusts nothing.
  explicit TrustedRoots(const std::string& pem);

  X509_STORE* store() const { return store_.get(); }
  // TLS 1.2 or later, the peer's chain checked against store() only, no
  // session cache and no tickets; null when OpenSSL could not allocate it.
  SSL_CTX* tls_context() const { return context_.get(); }

 private:
  Owned<X509_STORE, X509_STORE_free> store_;
  Owned<SSL_CTX, SSL_CTX_free> context_;
};

}  // namespace orvan::os
