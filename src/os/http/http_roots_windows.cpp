#include "os/http/http_roots_windows.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "os/crypto/pem_blocks.hpp"
#include "os/os_error.hpp"

namespace orvan::os {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The DER bytes of one PEM block; nothing when it doesn't decode.
std::optional<std::string> decode_block(std::string_view block) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                            CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr) ||
      size == 0)
    return std::nullopt;
  std::string der(size, '\0');
  if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                            CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                            nullptr, nullptr))
    return std::nullopt;
  der.resize(size);
  return der;
}

// Windows 8 added dwExclusiveFlags at the end. Wine refuses that size
// (E_INVALIDARG) and takes the Windows 7 one, which every later Windows also
// accepts; the exclusive root needs nothing newer. Given the older size still,
// without hExclusiveRoot, Wine would quietly use the system's roots.
constexpr DWORD kEngineConfigSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);

OwnedChainEngine exclusive_engine(HCERTSTORE roots) {
  CERT_CHAIN_ENGINE_CONFIG config{};
  config.cbSize = kEngineConfigSize;
  config.hExclusiveRoot = roots;
  // Nothing is fetched from the network while a chain is built.
  config.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
  HCERTCHAINENGINE engine = nullptr;
  if (!CertCreateCertificateChainEngine(&config, &engine)) return nullptr;
  return OwnedChainEngine(engine);
}

std::string_view encoded_bytes(PCCERT_CONTEXT cert) {
  return {reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded};
}

std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
  return text;
}

std::string chain_error_text(DWORD error) { return os_error_text(static_cast<long>(error)); }

// The DER bytes of every root added to the store; none without a store.
std::vector<std::string> add_roots(HCERTSTORE store, const std::string& pem) {
  std::vector<std::string> encoded;
  if (store == nullptr) return encoded;
  // A broken block is skipped so that one bad entry can't hide the roots after it.
  for (std::string_view block : pem_blocks(pem)) {
    auto der = decode_block(block);
    if (!der) continue;
    if (CertAddEncodedCertificateToStore(
            store, kEncoding, reinterpret_cast<const BYTE*>(der->data()),
            static_cast<DWORD>(der->size()), CERT_STORE_ADD_USE_EXISTING, nullptr))
      encoded.push_back(std::move(*der));
  }
  return encoded;
}

}  // namespace

TrustedRoots::TrustedRoots(const std::string& pem)
    : store_(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr)),
      encoded_(add_roots(store_.get(), pem)),
      engine_(encoded_.empty() ? OwnedChainEngine() : exclusive_engine(store_.get())) {}

std::optional<std::string> TrustedRoots::certificate_problem(PCCERT_CONTEXT server,
                                                             const std::wstring& host) const {
  if (encoded_.empty()) return "no trusted roots";
  if (engine_ == nullptr) return "no certificate chain engine";

  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {server_auth};
  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
  chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT raw_chain = nullptr;
  // The server's own intermediates come in the certificate's store.
  if (!CertGetCertificateChain(engine_.get(), server, nullptr, server->hCertStore, &chain_para,
                               CERT_CHAIN_CACHE_END_CERT, nullptr, &raw_chain))
    return chain_error_text(GetLastError());
  const OwnedChain chain(raw_chain);
  // Wine's SSL policy passes a chain that stops short of any root, so the
  // chain's own verdict is read first.
  if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
    return "certificate chain not trusted (trust status " + hex(chain->TrustStatus.dwErrorStatus) +
           ")";
  }

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
    return chain_error_text(GetLastError());
  if (status.dwError != 0) return chain_error_text(status.dwError);

  // The engine's own root store must not have had a say: the chain ends in
  // one of our roots, byte for byte.
  if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) return "empty certificate chain";
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  const std::string_view top = encoded_bytes(simple.rgpElement[simple.cElement - 1]->pCertContext);
  if (std::ranges::none_of(encoded_, [&](const std::string& root) { return root == top; }))
    return "the chain ends in a root that is not ours";
  return std::nullopt;
}

std::shared_ptr<const TrustedRoots> trusted_roots_from_pem(const std::string& pem) {
  return std::make_shared<const TrustedRoots>(pem);
}

}  // namespace orvan::os
