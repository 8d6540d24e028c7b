#pragma once
// The trusted roots as OpenSSL sees them: one certificate store per set,
// handed by reference to every TLS context that uses it.
#include <memory>
#include <mutex>
#include <string>

#include <openssl/x509.h>

#include "os/http_transport.hpp"

namespace orvan::os {

class TrustedRoots {
 public:
  explicit TrustedRoots(std::string pem) : pem_(std::move(pem)) {}

  // The store of every certificate in the PEM text, parsed on the first call.
  // Blocks that don't parse are skipped; an empty store trusts nothing.
  X509_STORE* store() const;

 private:
  struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
  };

  std::string pem_;
  mutable std::once_flag parsed_;
  mutable std::unique_ptr<X509_STORE, StoreFree> store_;
};

}  // namespace orvan::os
