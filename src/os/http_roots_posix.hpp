#pragma once
// The trusted roots as OpenSSL sees them: one certificate store per set,
// handed by reference to every TLS context that uses it.
#include <memory>
#include <string>

#include <openssl/x509.h>

#include "os/http_transport.hpp"

namespace orvan::os {

class TrustedRoots {
 public:
  // Parses every certificate in the PEM text, once, when the set is made
  // (at start-up), so no request pays for it. Blocks that don't parse are
  // skipped; an empty store trusts nothing.
  explicit TrustedRoots(const std::string& pem);

  // Only read after construction: safe to share across threads.
  X509_STORE* store() const { return store_.get(); }

 private:
  struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
  };

  std::unique_ptr<X509_STORE, StoreFree> store_;
};

}  // namespace orvan::os
