#pragma once
// Test material for the release readers: the demo publisher key, signed
// manifests made in-process, and a release service held in memory.
#include <map>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "orvan-sign/signing.hpp"
#include "release/context.hpp"

namespace orvan::test {

inline constexpr char kOrigin[] = "https://kestrin.test";

std::string fixture_text(const std::string& relative_path);
const SigningKey& demo_key();
std::string demo_public_key();
const SigningKey& other_key();

// Valid params of each release manifest, newer than "0.1.0" and "1.0.0".
Json shell_params();
Json browser_params();

// Signed documents; a signing failure throws, failing the test that asked.
Json signed_release_document(const Json& params, const std::string& schema,
                             const SigningKey& key = demo_key());
Json signed_pin_document(const std::vector<std::string>& lines, const std::string& revision = "r1",
                         const SigningKey& key = demo_key());

// The error text of a result, or the given text when it holds a value.
template <class T>
std::string error_or(const std::expected<T, std::string>& result, std::string otherwise) {
  return result ? otherwise : result.error();
}

// A digest line of the pin table for a name.
std::string pin_line(const std::string& name, char digit = 'a');

// n - s for a 32-byte big-endian s: the other valid s of every ECDSA signature.
RawSignature with_high_s(RawSignature signature);

// The release service as a map from URL to answer; unknown URLs answer 404.
class FakeService {
 public:
  void answer(const std::string& path, Result<Json> value) {
    answers_[kOrigin + path] = std::move(value);
  }
  const std::vector<std::string>& requested() const { return requested_; }
  ReleaseContext context();

 private:
  std::map<std::string, Result<Json>> answers_;
  std::vector<std::string> requested_;
};

}  // namespace orvan::test
