#pragma once
// Ownership of OpenSSL objects: Owned<EVP_PKEY, EVP_PKEY_free> frees on every path.
#include <memory>

namespace orvan::os {

template <auto Free>
struct OpenSslFree {
  template <class T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, OpenSslFree<Free>>;

}  // namespace orvan::os
