#include "os/http/http_roots_posix.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <string_view>

#include <boost/asio/ssl/context.hpp>

#include "os/crypto/pem_blocks.hpp"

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

constexpr char kKeyExchangeGroups[] = "X25519:P-256:X448:P-521:P-384";

// Every setting is checked: a context missing any of them must not be used.
bool configure(SSL_CTX* context, X509_STORE* store) {
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // An empty store and no default paths: only these roots count, whatever
  // SSL_CERT_FILE or the system's store say.
  SSL_CTX_set1_cert_store(context, store);
  // Every connection runs a full handshake.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(context, SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // The key exchange groups are the client's own too, in OpenSSL's built-in
  // order, whatever the system's OpenSSL configuration puts first: a system
  // list led by P-384 makes every handshake several times dearer.
  return SSL_CTX_set1_groups_list(context, kKeyExchangeGroups) == 1 &&
         SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
         SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) == 1;
}

std::unique_ptr<boost::asio::ssl::context> make_tls_context(X509_STORE* store) {
  if (store == nullptr) return nullptr;
  Owned<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_client_method()));
  if (context == nullptr || !configure(context.get(), store)) {
    ERR_clear_error();
    return nullptr;
  }
  // Asio's context takes the handle over (it throws only for a null one);
  // until it exists, ours still owns it.
  auto wrapped = std::make_unique<boost::asio::ssl::context>(context.get());
  (void)context.release();
  return wrapped;
}

}  // namespace

TrustedRoots::TrustedRoots(const std::string& pem)
    : store_(parse_store(pem)), tls_context_(make_tls_context(store_.get())) {}

TrustedRoots::~TrustedRoots() = default;

// Made once at start-up: the roots are parsed and the TLS context built here,
// so neither costs the first request anything.
// NOLINTNEXTLINE(performance-unnecessary-value-param) the seam's signature: Windows keeps the text
std::shared_ptr<const TrustedRoots> trusted_roots_from_pem(const std::string& pem) {
  return std::make_shared<const TrustedRoots>(pem);
}

}  // namespace orvan::os
