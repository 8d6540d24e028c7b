#include "release/manifests.hpp"

#include <array>
#include <new>

#include "base/app_ids.hpp"
#include "base/bidi_text.hpp"
#include "base/json.hpp"
#include "base/version_text.hpp"
#include "os/crypto/crypto.hpp"
#include "release/client.hpp"
#include "release/file_names.hpp"
#include "release/signature.hpp"
#include "release/versions.hpp"

namespace orvan {
namespace {

constexpr char kBrowserReleaseName[] = "Orvan Browser for Windows";

// A document that memory can't hold while a reader looks into it reads as
// one that couldn't be read: the readers answer as fetch_json does.
std::unexpected<std::string> out_of_memory() { return fail(std::string(kNotJson)); }

// The order here is the order of the lines in the signed text, so adding, removing or moving a
// name makes existing signatures fail. A reader should take facts only from fields listed here, as
// nothing else in params is covered.
constexpr std::array<std::string_view, 7> kShellSignedFields = {
    "id", "name", "platform", "version", "file", "sha256", "bytes"};
constexpr std::array<std::string_view, 4> kBrowserSignedFields = {
    "version", "installerFile", "installerSha256", "installerBytes"};

// signed_text has already required each signed field to be present, but it also accepts numbers. A
// version written as a number therefore arrives here as empty text.
std::string text_of(const Json& params, std::string_view key) {
  return json_string_member(params, key).value_or("");
}

// Zero stands for both a missing count and one that isn't a 64-bit unsigned number; the readers
// refuse zero, so the two cases need no telling apart.
std::uint64_t count_of(const Json& params, std::string_view key) {
  const Json* value = json_member(params, key);
  return value == nullptr ? 0 : json_as_u64(*value).value_or(0);
}

// Fetch, schema, params, signed text and signature: the steps both release
// manifests share. Gives the verified document.
Result<Json> read_signed_release(const ReleaseContext& context, std::string_view path,
                                 std::string_view schema,
                                 std::span<const std::string_view> fields) {
  Result<Json> document = context.fetch_json(context.origin + std::string(path));
  if (!document) return document;
  // A missing schema compares unequal to every text, so it fails here too.
  if (json_string_member(*document, "schema") != schema) return fail("wrong schema");
  const Json* params = json_member(*document, "params");
  if (params == nullptr) return fail("no params");
  // The text is rebuilt from the parsed values, so white space and member order in the document
  // don't affect the signature.
  std::optional<std::string> text = signed_text(schema, fields, *params);
  if (!text) return fail("params incomplete");
  if (Status verified = verify_signed(*document, *text, context.publisher_key); !verified)
    return fail(verified.error());
  return document;
}

Status check_newer(std::string_view version, std::string_view base) {
  if (is_newer(version, base)) return {};
  return fail(with_bidi_closed(version) + " is not newer than " + with_bidi_closed(base));
}

// The unsigned release list only ever adds a version; any failure leaves it out.
std::optional<std::string> fetched_node_version(const ReleaseContext& context) try {
  Result<Json> list = context.fetch_json(context.origin + kReleaseListPath);
  if (!list) return std::nullopt;
  return listed_node_version(*list);
} catch (const std::bad_alloc&) {
  return std::nullopt;
}

// A ".cmd" installer is started through "cmd /C start", which expands
// %NAME% even inside double quotes, so a "%" in its name could make cmd start
// another file than the one checked. Other kinds never pass through cmd.
bool starts_intact_through_cmd(std::string_view file) {
  // For example, "setup%TEMP%.cmd" is refused, while "setup%TEMP%.exe" passes this check.
  return !file.ends_with(".cmd") || file.find('%') == std::string_view::npos;
}

}  // namespace

Result<ReleaseInfo> read_shell_release(const ReleaseContext& context,
                                       std::string_view build_version) try {
  Result<Json> document =
      read_signed_release(context, kShellManifestPath, kShellReleaseSchema, kShellSignedFields);
  if (!document) return fail(document.error());
  const Json& params = *json_member(*document, "params");  // present: checked above

  std::string id = text_of(params, "id");
  if (id != kShellId)
    return fail("manifest is for " + with_bidi_closed(id) + ", not " + std::string(kShellId));
  if (json_string_member(params, "platform") != "windows") return fail("not a windows release");

  ReleaseInfo info{.id = std::string(kShellId),
                   .name = text_of(params, "name"),
                   .version = text_of(params, "version"),
                   .file = text_of(params, "file"),
                   .sha256 = text_of(params, "sha256"),
                   .bytes = count_of(params, "bytes")};
  if (!is_safe_file_name(info.file) || !starts_intact_through_cmd(info.file))
    return fail("bad file name");
  if (!is_sha256_hex(info.sha256)) return fail("bad sha256");
  if (info.bytes == 0) return fail("bad byte count");
  if (Status newer = check_newer(info.version, build_version); !newer) return fail(newer.error());
  return info;
} catch (const std::bad_alloc&) {
  return out_of_memory();
}

Result<ReleaseInfo> read_browser_release(const ReleaseContext& context,
                                         std::string_view base_version) try {
  Result<Json> document = read_signed_release(context, kBrowserManifestPath, kBrowserReleaseSchema,
                                              kBrowserSignedFields);
  if (!document) return fail(document.error());
  const Json& params = *json_member(*document, "params");  // present: checked above

  ReleaseInfo info{.id = std::string(kBrowserId),
                   .name = kBrowserReleaseName,
                   .version = text_of(params, "version"),
                   .file = text_of(params, "installerFile"),
                   .sha256 = text_of(params, "installerSha256"),
                   .bytes = count_of(params, "installerBytes")};
  if (!is_safe_file_name(info.file) || !info.file.ends_with(".exe"))
    return fail("bad installer name");
  if (!is_sha256_hex(info.sha256) || info.bytes == 0) return fail("bad installer facts");
  if (Status newer = check_newer(info.version, base_version); !newer) return fail(newer.error());
  return info;
} catch (const std::bad_alloc&) {
  return out_of_memory();
}

Result<NodePins> read_node_pins(const ReleaseContext& context) try {
  Result<Json> document = context.fetch_json(context.origin + kNodePinManifestPath);
  if (!document) return fail(document.error());
  const Json* publisher = json_member(*document, "publisher");
  if (publisher == nullptr) return fail("no publisher block");
  const Json* table = json_member(*publisher, "canonicalTable");
  if (table == nullptr || !table->is_array()) return fail("no pin table");

  // One walk of the table: its lines, and the signed text they make (table_text).
  std::vector<std::string_view> lines;
  std::string text;
  for (const Json& member : *table) {
    if (!member.is_string()) continue;
    lines.push_back(member.get_ref<const std::string&>());
    text.append(lines.back()).push_back('\n');
  }
  if (lines.empty()) return fail("empty pin table");

  if (json_string_member(*publisher, "tableFingerprint") != os::sha256_hex(text))
    return fail("pin table fingerprint mismatch");
  if (Status verified = verify_signed(*document, text, context.publisher_key); !verified)
    return fail(verified.error());

  NodePins result;
  for (std::string_view line : lines) {
    std::optional<Pin> pin = parse_pin_line(line);
    if (!pin) return fail("bad pin table line");
    result.pins.push_back(std::move(*pin));
  }
  result.revision = json_string_member(*document, "revision").value_or("");
  result.version = fetched_node_version(context);
  return result;
} catch (const std::bad_alloc&) {
  return out_of_memory();
}

// The first item naming the node decides, whatever its version is.
std::optional<std::string> named_node_version(const Json& list) {
  const Json* items = json_member(list, "items");
  if (items == nullptr || !items->is_array()) return std::nullopt;
  for (const Json& item : *items) {
    if (json_string_member(item, "id") != kNodeId) continue;
    const Json* release = json_member(item, "release");
    return release == nullptr ? std::nullopt : json_string_member(*release, "version");
  }
  return std::nullopt;
}

// A version that doesn't look like one (words, bidi controls) is left out:
// the list is shown beside signed facts. The empty text counts as a version,
// one never newer than an installed node's.
std::optional<std::string> listed_node_version(const Json& list) {
  std::optional<std::string> version = named_node_version(list);
  if (version && !version->empty() && !looks_like_version(*version)) return std::nullopt;
  return version;
}

// Only the first blank separates. With two blanks before the digest, the second becomes part of
// the digest, making it 65 characters long, and the line is refused.
std::optional<Pin> parse_pin_line(std::string_view line) {
  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || !is_windows_file_name(line.substr(0, blank)))
    return std::nullopt;
  std::string_view digest = line.substr(blank + 1);
  if (!is_sha256_hex(digest)) return std::nullopt;
  return Pin{std::string(line.substr(0, blank)), std::string(digest)};
}

// The returned span views a constant array with static lifetime, so callers may keep it.
std::optional<std::span<const std::string_view>> release_signed_fields(std::string_view schema) {
  if (schema == kShellReleaseSchema) return kShellSignedFields;
  if (schema == kBrowserReleaseSchema) return kBrowserSignedFields;
  return std::nullopt;
}

// Table order is kept in pins, so an earlier duplicate wins; nothing is returned when the table
// has no such name.
std::optional<std::string> find_setup_pin(const std::vector<Pin>& pins) {
  for (const Pin& pin : pins)
    if (pin.name == kNodeSetupFileName) return pin.sha256;
  return std::nullopt;
}

}  // namespace orvan
