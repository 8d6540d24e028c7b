#pragma once
// Ownership of OpenSSL objects: Owned<EVP_PKEY, EVP_PKEY_free> frees on every path.
#include "base/owned.hpp"

namespace orvan::os {

using orvan::Owned;

}  // namespace orvan::os
