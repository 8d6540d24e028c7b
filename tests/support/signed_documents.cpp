/*
 * Builds the keys, manifests and service answers that the release tests work with. Params or pin
 * lines are first turned into text by the release code's own signed_text or table_text, and that
 * text is signed with the given key. FakeService hands out stored answers through the fetch
 * function in its context, so no network is involved.
 */
#include "support/signed_documents.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "os/crypto/crypto.hpp"
#include "release/manifests.hpp"
#include "release/signature.hpp"

namespace orvan::test {

// Binary mode keeps line ends and a final line feed as stored. A file that can't be opened throws
// rather than passing for an empty one.
std::string fixture_text(const std::string& relative_path) {
  std::ifstream in(std::string(ORVAN_TEST_FIXTURES) + "/" + relative_path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + relative_path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const SigningKey& demo_key() {
  // Parsed at the first call and shared for the rest of the process; if that throws, the next call
  // tries again.
  static const SigningKey key =
      signing_key_from_pem(fixture_text("keys/demo-publisher.key.pem")).value();
  return key;
}

std::string demo_public_key() { return fixture_text("keys/demo-publisher.pub"); }

const SigningKey& other_key() {
  // Generated once per process, so calls agree with each other but nothing can be compared with a
  // stored signature.
  static const SigningKey key = generate_signing_key().value();
  return key;
}

Json shell_params() {
  return Json{{"id", "orvan-shell-windows"},
              {"name", "Orvan Shell"},
              {"platform", "windows"},
              {"version", "0.2.0"},
              {"file", "OrvanShellSetup-0.2.0.exe"},
              {"sha256", std::string(64, 'c')},
              {"bytes", 1234}};
}

Json browser_params() {
  return Json{{"version", "1.4.2"},
              {"installerFile", "OrvanBrowserSetup-1.4.2.exe"},
              {"installerSha256", std::string(64, 'd')},
              {"installerBytes", 987654}};
}

Json signed_release_document(const Json& params, const std::string& schema, const SigningKey& key) {
  // Signed over whatever the params are, so tests can sign faulty facts too.
  std::optional<std::span<const std::string_view>> fields = release_signed_fields(schema);
  if (!fields) throw std::runtime_error("unknown schema " + schema);
  std::optional<std::string> text = signed_text(schema, *fields, params);
  if (!text) throw std::runtime_error("params can't be signed");
  return Json{
      {"schema", schema}, {"params", params}, {"signature", signature_block(key, *text).value()}};
}

Json signed_pin_document(const std::vector<std::string>& lines, const std::string& revision,
                         const SigningKey& key) {
  Json table(lines);
  // The same text is hashed and signed, so fingerprint and signature belong together. The lines
  // keep the order they were given in.
  std::string text = table_text(table);
  return Json{
      {"publisher", {{"canonicalTable", table}, {"tableFingerprint", os::sha256_hex(text)}}},
      {"revision", revision},
      {"signature", signature_block(key, text).value()}};
}

std::string pin_line(const std::string& name, char digit) {
  return name + " " + std::string(64, digit);
}

// Bytes 0 to 31 stay as they are; bytes 32 to 63 hold s and become kOrder - s. Applying it twice
// gives back the first signature.
RawSignature with_high_s(RawSignature signature) {
  static constexpr std::uint8_t kOrder[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84,
                                              0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    // Schoolbook subtraction from the last byte up: 0x51 - 0x60 is -15, stored as 241 with a
    // borrow of 1 for the byte before it.
    int difference = kOrder[i] - signature[32 + i] - borrow;
    borrow = difference < 0 ? 1 : 0;
    signature[32 + i] = static_cast<std::uint8_t>(difference + 256 * borrow);
  }
  return signature;
}

// The fetch function keeps a pointer to this object, which must outlive the context. Answers added
// later are still seen, and a URL is recorded before the lookup, so failed requests count too.
ReleaseContext FakeService::context() {
  return ReleaseContext{.origin = kOrigin,
                        .publisher_key = demo_public_key(),
                        .fetch_json = [this](const std::string& url) -> Result<Json> {
                          requested_.push_back(url);
                          auto it = answers_.find(url);
                          if (it == answers_.end()) return fail("kestrin answered HTTP 404");
                          return it->second;
                        }};
}

}  // namespace orvan::test
