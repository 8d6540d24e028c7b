#pragma once
// The trusted roots as CryptoAPI sees them: a store holding only our roots and
// a chain engine that takes them as its only trust anchors.
#include <windows.h>
#include <wincrypt.h>

#include <mutex>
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
  explicit TrustedRoots(std::string pem) : pem_(std::move(pem)) {}

  // Why the server's certificate can't be trusted for `host`, or nothing when
  // it chains to one of our roots and names the host. The roots are parsed on
  // the first call; a chain engine may be used from any thread.
  std::optional<std::string> certificate_problem(PCCERT_CONTEXT server,
                                                 const std::wstring& host) const;

 private:
  struct Parsed {
    OwnedCertStore store;
    OwnedChainEngine engine;
    std::vector<std::string> encoded;  // each root's DER bytes
  };
  const Parsed& parsed() const;

  std::string pem_;
  mutable std::once_flag once_;
  mutable Parsed parsed_;
};

}  // namespace orvan::os
