#include "os/http_roots_posix.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <string_view>

#include "os/openssl_owned.hpp"
#include "os/pem_blocks.hpp"

namespace orvan::os {
namespace {

X509_STORE* parse_store(const std::string& pem) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  // A broken block is skipped so that one bad entry can't hide the roots after it.
  for (std::string_view block : pem_blocks(pem)) {
    Owned<BIO, BIO_free> bio(BIO_new_mem_buf(block.data(), static_cast<int>(block.size())));
    if (bio == nullptr) continue;
    Owned<X509, X509_free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (cert != nullptr) X509_STORE_add_cert(store, cert.get());  // takes its own reference
  }
  // Errors from broken blocks must not linger in this thread's queue and be
  // blamed on a later, unrelated OpenSSL call.
  ERR_clear_error();
  return store;
}

}  // namespace

TrustedRoots::TrustedRoots(const std::string& pem) : store_(parse_store(pem)) {}


}  // namespace orvan::os
