#include "os/http_roots_posix.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "os/openssl_owned.hpp"

namespace orvan::os {
namespace {

// True once the reader has found no further PEM block, as opposed to a block
// that failed to parse.
bool no_more_blocks() {
  const unsigned long error = ERR_peek_last_error();
  return ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
}

X509_STORE* parse_store(const std::string& pem) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  Owned<BIO, BIO_free> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (bio == nullptr) return store;
  while (true) {
    const auto left = BIO_pending(bio.get());
    Owned<X509, X509_free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (cert != nullptr) {
      X509_STORE_add_cert(store, cert.get());  // takes its own reference
      continue;
    }
    // A broken block is skipped so that one bad entry can't hide the roots after it.
    if (no_more_blocks() || BIO_pending(bio.get()) == left) break;
    ERR_clear_error();
  }
  // Errors from the last read must not linger in this thread's queue and be
  // blamed on a later, unrelated OpenSSL call.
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
