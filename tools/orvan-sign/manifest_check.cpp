#include "orvan-sign/manifest_check.hpp"

#include <algorithm>
#include <cctype>

#include "base/bidi_text.hpp"
#include "orvan-sign/publisher_checks.hpp"
#include "release/context.hpp"

namespace orvan {
namespace {

// Only the readers' origin-relative paths matter here: the manifest answers its
// own path; anything else (the node's unsigned release list) is absent.
ReleaseContext file_context(const Json& document, std::string_view manifest_path,
                            std::string_view public_key) {
  const std::string origin = "https://manifest.file";
  return ReleaseContext{.origin = origin,
                        .publisher_key = std::string(public_key),
                        .fetch_json = [document, url = origin + std::string(manifest_path)](
                                          const std::string& asked) -> Result<Json> {
                          if (asked == url) return document;
                          return fail("kestrin answered HTTP 404");
                        }};
}

bool same_digest(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

Status check_release_installer(const ReleaseInfo& info, const InstallerFacts& installer) {
  if (info.file != installer.file)
    return fail("the manifest names " + info.file + ", not " + installer.file);
  if (info.bytes != installer.bytes)
    return fail("the manifest says " + std::to_string(info.bytes) + " bytes, the file has " +
                std::to_string(installer.bytes));
  if (!same_digest(info.sha256, installer.sha256))
    return fail("the manifest's SHA-256 is " + info.sha256 + ", the file's " + installer.sha256);
  return {};
}

Status check_pinned_installer(const NodePins& pins, const InstallerFacts& installer) {
  for (const Pin& pin : pins.pins)
    if (pin.name == installer.file && same_digest(pin.sha256, installer.sha256)) return {};
  return fail("no pin table line is " + installer.file + " " + installer.sha256);
}

// A reader's text, and what to change where the text alone doesn't say it.
std::string with_advice(const std::string& error, std::string_view schema, const Json& document,
                        std::string_view newer_than) {
  const Json* params = json_member(document, "params");
  if (params == nullptr) return error;
  std::optional<std::span<const std::string_view>> fields = release_signed_fields(schema);
  if (error == "params incomplete" && fields)
    return error + ": " + unsignable_fields_text(*fields, *params);
  const std::string version = json_string_member(*params, "version").value_or("");
  if (error != with_bidi_closed(version) + " is not newer than " + with_bidi_closed(newer_than))
    return error;
  Status plain = check_version_text(version);
  return plain ? error : error + "; " + plain.error();
}

}  // namespace

Result<CheckedManifest> check_manifest(const Json& document, std::string_view public_key,
                                       std::string_view newer_than) {
  if (std::optional<std::string> schema = json_string_member(document, "schema")) {
    Result<ReleaseInfo> info;
    if (*schema == kShellReleaseSchema)
      info = read_shell_release(file_context(document, kShellManifestPath, public_key), newer_than);
    else if (*schema == kBrowserReleaseSchema)
      info = read_browser_release(file_context(document, kBrowserManifestPath, public_key),
                                  newer_than);
    else return fail("wrong schema: " + unknown_schema_text(*schema));
    if (!info) return fail(with_advice(info.error(), *schema, document, newer_than));
    return CheckedRelease{*schema, std::move(*info)};
  }
  if (json_member(document, "publisher") != nullptr) {
    Result<NodePins> pins =
        read_node_pins(file_context(document, kNodePinManifestPath, public_key));
    if (!pins) return fail(pins.error());
    return std::move(*pins);
  }
  return fail("neither a release manifest (no \"schema\") nor a pin manifest (no \"publisher\")");
}

Status check_publishable(const Json& document, const CheckedManifest& manifest) {
  if (const auto* release = std::get_if<CheckedRelease>(&manifest)) {
    const Json* params = json_member(document, "params");
    return params == nullptr ? Status{} : check_release_params(release->schema, *params);
  }
  return check_setup_pinned(std::get<NodePins>(manifest).pins);
}

Status check_installer(const CheckedManifest& manifest, const InstallerFacts& installer) {
  if (const auto* release = std::get_if<CheckedRelease>(&manifest))
    return check_release_installer(release->info, installer);
  return check_pinned_installer(std::get<NodePins>(manifest), installer);
}

std::string describe(const CheckedManifest& manifest) {
  if (const auto* release = std::get_if<CheckedRelease>(&manifest)) {
    const ReleaseInfo& info = release->info;
    return "valid " + release->schema + ": " + info.id + " " + info.version + ", " + info.file +
           ", " + std::to_string(info.bytes) + " bytes, SHA-256 " + info.sha256;
  }
  const auto& pins = std::get<NodePins>(manifest);
  std::string text = "valid pin table, revision \"" + pins.revision + "\", " +
                     std::to_string(pins.pins.size()) + " line(s):";
  for (const Pin& pin : pins.pins) text += " " + pin.name;
  return text;
}

}  // namespace orvan
