// The PEM reader of the compiled-in trusted roots.
#include <cstddef>
#include <cstdint>
#include <string>

#include <openssl/x509.h>

#include "os/http/http_roots_posix.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orvan::os::TrustedRoots roots(std::string(reinterpret_cast<const char*>(data), size));
  X509_STORE* store = roots.store();
  // A null store is accepted for input that yields none. Otherwise fetching its objects uses the
  // store the reader built.
  if (store != nullptr) (void)X509_STORE_get0_objects(store);
  return 0;
}
