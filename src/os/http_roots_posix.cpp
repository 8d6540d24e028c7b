#include "os/http_roots_posix.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <string_view>
#include <vector>

#include "os/openssl_owned.hpp"

namespace orvan::os {
namespace {

constexpr std::string_view kBeginLine = "-----BEGIN ";
constexpr std::string_view kEndLine = "-----END ";

// Where the next line that starts with `prefix` begins, at or after `from`.
std::size_t find_line(std::string_view text, std::string_view prefix, std::size_t from) {
  for (auto at = text.find(prefix, from); at != std::string_view::npos;
       at = text.find(prefix, at + 1))
    if (at == 0 || text[at - 1] == '\n') return at;
  return std::string_view::npos;
}

// Each PEM block of the text, BEGIN line to END line. A BEGIN line with no END
// line before the next BEGIN starts no block, so a truncated block can't
// swallow the one after it.
std::vector<std::string_view> pem_blocks(std::string_view pem) {
  std::vector<std::string_view> blocks;
  for (auto begin = find_line(pem, kBeginLine, 0); begin != std::string_view::npos;) {
    const auto end = find_line(pem, kEndLine, begin);
    if (end == std::string_view::npos) break;
    for (auto later = find_line(pem, kBeginLine, begin + 1);
         later != std::string_view::npos && later < end;
         later = find_line(pem, kBeginLine, later + 1))
      begin = later;
    const auto line_end = pem.find('\n', end);
    const auto after = line_end == std::string_view::npos ? pem.size() : line_end + 1;
    blocks.push_back(pem.substr(begin, after - begin));
    begin = find_line(pem, kBeginLine, after);
  }
  return blocks;
}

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
