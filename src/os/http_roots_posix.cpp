#include "os/http_roots_posix.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "os/openssl_owned.hpp"

namespace orvan::os {
namespace {


X509_STORE* parse_store(const std::string& pem) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  Owned<BIO, BIO_free> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (bio == nullptr) return store;
  while (true) {
    Owned<X509, X509_free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (cert == nullptr) break;
    X509_STORE_add_cert(store, cert.get());  // takes its own reference
  }
  // The loop ends on "no start line"; that error must not linger in this
  // thread's queue and be blamed on a later, unrelated OpenSSL call.
  ERR_clear_error();
  return store;
}

}  // namespace

X509_STORE* TrustedRoots::store() const {
  std::call_once(parsed_, [this] { store_.reset(parse_store(pem_)); });
  return store_.get();
}

std::shared_ptr<const TrustedRoots> trusted_roots_from_pem(std::string pem) {
  return std::make_shared<const TrustedRoots>(std::move(pem));
}

}  // namespace orvan::os
