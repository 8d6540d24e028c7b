// The three manifest readers, with verify_signed, over a fake fetch. Input:
// one flags byte, then the manifest's text, then (after a NUL) the release
// list's text. With the flags' low bit set the fake service signs what it
// serves with the demo publisher key, so the checks after the signature are
// reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "orvan-sign/signing.hpp"
#include "os/crypto/crypto.hpp"
#include "release/manifests.hpp"
#include "release/signature.hpp"

namespace {

using orvan::Json;

constexpr char kOrigin[] = "https://kestrin.test";

const orvan::SigningKey& demo_key() {
  static const orvan::SigningKey key =
      orvan::load_signing_key(ORVAN_FIXTURES "/keys/demo-publisher.key.pem").value();
  return key;
}

const std::string& demo_public_key() {
  static const std::string text = orvan::public_key_text(demo_key()).value();
  return text;
}

// The document as the publisher would have signed it, where it has the shape to be signed.
void sign(Json& document) {
  if (!document.is_object()) return;
  if (auto* publisher = orvan::json_member(document, "publisher");
      publisher != nullptr && publisher->is_object()) {
    const Json* table = orvan::json_member(*publisher, "canonicalTable");
    if (table == nullptr || !table->is_array()) return;
    const std::string text = orvan::table_text(*table);
    document["publisher"]["tableFingerprint"] = orvan::os::sha256_hex(text);
    if (auto block = orvan::signature_block(demo_key(), text)) document["signature"] = *block;
    return;
  }
  const auto schema = orvan::json_string_member(document, "schema");
  const Json* params = orvan::json_member(document, "params");
  if (!schema || params == nullptr) return;
  const auto fields = orvan::release_signed_fields(*schema);
  if (!fields) return;
  const auto text = orvan::signed_text(*schema, *fields, *params);
  if (!text) return;
  if (auto block = orvan::signature_block(demo_key(), *text)) document["signature"] = *block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool signs = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto cut = rest.find('\0');
  const std::string_view manifest = rest.substr(0, cut);
  const std::string_view list = cut == std::string_view::npos ? "" : rest.substr(cut + 1);

  const orvan::ReleaseContext context{
      .origin = kOrigin,
      .publisher_key = demo_public_key(),
      .fetch_json = [&](const std::string& url) -> orvan::Result<Json> {
        if (url == std::string(kOrigin) + orvan::kReleaseListPath) return orvan::parse_json(list);
        auto document = orvan::parse_json(manifest);
        if (document && signs) sign(*document);
        return document;
      }};
  if (const auto shell = orvan::read_shell_release(context, "0.1.0"))
    if (shell->bytes == 0) std::abort();
  if (const auto browser = orvan::read_browser_release(context, "1.0.0"))
    if (browser->bytes == 0) std::abort();
  if (const auto pins = orvan::read_node_pins(context))
    if (pins->pins.empty()) std::abort();
  return 0;
}
