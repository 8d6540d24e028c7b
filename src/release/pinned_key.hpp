#pragma once
// The pinned publisher key, as the program is configured with it: its Base64
// text, compared with the key a signature block names, and the P-256 point it
// encodes, imported and checked once when the key is made. Copies share the
// imported point, which is only read, so one key serves every check on every
// thread.
#include <memory>
#include <string>

#include "os/crypto/crypto.hpp"

namespace orvan {

class PinnedKey {
 public:
  // Implicit: a key is configured by its text. A text that isn't the Base64 of
  // a valid P-256 point makes a key with no point, and every signature checked
  // against it fails as "bad key".
  PinnedKey(std::string text);  // NOLINT(google-explicit-constructor) configured by its text

  const std::string& text() const { return text_; }
  // The imported point, or null for a bad key.
  const os::P256PublicKey* point() const { return point_.get(); }

 private:
  std::string text_;
  std::shared_ptr<const os::P256PublicKey> point_;
};

}  // namespace orvan
