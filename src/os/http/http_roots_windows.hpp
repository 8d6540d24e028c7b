#pragma once
// The trusted roots as CryptoAPI sees them: a store holding only our roots and
// a chain engine that takes them as its only trust anchors.
#include <windows.h>
#include <wincrypt.h>

#include <optional>
#include <string>
#include <vector>

#include "os/http/http_transport.hpp"
#include "os/win32_owned.hpp"

namespace orvan::os {

inline void close_cert_store(HCERTSTORE store) { CertCloseStore(store, 0); }
using OwnedCertStore = Win32Owned<HCERTSTORE, close_cert_store>;
using OwnedCertContext = Win32Owned<PCCERT_CONTEXT, CertFreeCertificateContext>;
using OwnedChainEngine = Win32Owned<HCERTCHAINENGINE, CertFreeCertificateChainEngine>;
using OwnedChain = Win32Owned<PCCERT_CHAIN_CONTEXT, CertFreeCertificateChain>;

class TrustedRoots {
 public:
  // Parses every certificate in the PEM text into a store of its own and
  // builds the chain engine on it, once, when the set is made (at start-up),
  // so no request pays for either. Blocks that don't decode are skipped; an
  // empty store trusts nothing.
  explicit TrustedRoots(const std::string& pem);

  // Why the server's certificate can't be trusted for `host`, or nothing when
  // it chains to one of our roots and names the host. Only reads what the
  // constructor made; a chain engine may be used from any thread.
  std::optional<std::string> certificate_problem(PCCERT_CONTEXT server,
                                                 const std::wstring& host) const;

 private:
  // In this order: the engine is made on the store, and let go of before it.
  OwnedCertStore store_;
  std::vector<std::string> encoded_;  // each root's DER bytes
  OwnedChainEngine engine_;
};

}  // namespace orvan::os
