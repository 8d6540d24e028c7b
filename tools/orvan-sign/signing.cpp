// The platform-free half of signing: manifests and pin tables built around the
// key operations of signing_key_*.cpp.
#include "orvan-sign/signing.hpp"

#include <utility>

#include "orvan-sign/publisher_checks.hpp"
#include "os/crypto/crypto.hpp"
#include "os/files/file_reader.hpp"
#include "release/base64.hpp"
#include "release/manifests.hpp"
#include "release/signature.hpp"

namespace orvan {

// Collects the pieces feed_file hands over and returns them only if the file ended normally within
// the limit.
Result<std::string> read_publisher_file(const std::filesystem::path& file) {
  std::string bytes;
  const os::ReadLimits limits{.max_bytes = kMaxPublisherFileBytes, .regular_file_only = true};
  const auto end =
      os::feed_file(file, limits, [&](std::string_view piece) { bytes.append(piece); });
  if (!end) return fail("can't read " + file.string() + ": " + end.error().text);
  // feed_file reports these two ends as results, not as errors. Without the tests, whatever had
  // been collected by then would be returned as if it were the whole file.
  if (*end == os::FeedEnd::not_regular_file) return fail(file.string() + " is not a regular file");
  if (*end == os::FeedEnd::longer_than_limit)
    return fail(file.string() + " is larger than " + std::to_string(kMaxPublisherFileBytes) +
                " bytes");
  return bytes;
}

Result<SigningKey> load_signing_key(const std::filesystem::path& pem_file) {
  Result<std::string> pem = read_publisher_file(pem_file);
  if (!pem) return fail(pem.error());
  Result<SigningKey> key = signing_key_from_pem(*pem);
  // The key parser sees only bytes, so the path is added here; an error from read_publisher_file
  // already names it.
  if (!key) return fail(pem_file.string() + ": " + key.error());
  return key;
}

// The public key is derived from the signing key itself, so publicKey and value can't come from
// different pairs. Its 64 bytes make 22 Base64 groups of 4, hence 88 characters.
Result<Json> signature_block(const SigningKey& key, std::string_view text) {
  Result<std::string> public_key = public_key_text(key);
  if (!public_key) return fail(public_key.error());
  Result<RawSignature> raw = sign_raw(key, text);
  if (!raw) return fail(raw.error());
  return Json{{"status", kSignedStatus},
              {"alg", kSignatureAlg},
              {"publicKey", *public_key},
              {"value", encode_base64(*raw)}};
}

Result<Json> signed_release(const SigningKey& key, std::string_view schema, const Json& params) {
  std::optional<std::span<const std::string_view>> fields = release_signed_fields(schema);
  if (!fields) return fail(unknown_schema_text(schema));
  if (!params.is_object()) return fail("params must be a JSON object");
  std::optional<std::string> text = signed_text(schema, *fields, params);
  // signed_text only says that it failed, so the fields are gone through again to name the
  // reasons.
  if (!text) return fail("params can't be signed: " + unsignable_fields_text(*fields, params));
  Result<Json> signature = signature_block(key, *text);
  if (!signature) return fail(signature.error());
  // params are copied whole, while the signature covers the schema's fields only. Callers who want
  // other members refused run check_release_params.
  return Json{{"schema", schema}, {"params", params}, {"signature", *signature}};
}

Result<Json> signed_pins(const SigningKey& key, std::string_view revision,
                         std::span<const std::string> lines) {
  Json table = Json::array();
  for (const std::string& line : lines) table.push_back(line);
  // The signature and the fingerprint must be over the same bytes, so the text is built once and
  // used for both.
  std::string text = table_text(table);
  Result<Json> signature = signature_block(key, text);
  if (!signature) return fail(signature.error());
  // The nested braces become JSON objects because each inner element is a pair that starts with a
  // string; an element of another shape would turn its list into an array.
  return Json{
      {"publisher", {{"canonicalTable", table}, {"tableFingerprint", os::sha256_hex(text)}}},
      {"revision", revision},
      {"signature", *signature}};
}

// Only the last part of the path goes into the line: dir/setup.msi is pinned as setup.msi.
Result<std::string> pin_line_for_file(const std::filesystem::path& file) {
  Result<std::string> bytes = read_publisher_file(file);
  if (!bytes) return fail(bytes.error());
  return file.filename().string() + " " + os::sha256_hex(*bytes);
}

}  // namespace orvan
