/*
 * Judges a signed document by running the program's own readers on it, with a fetch function that
 * answers from memory instead of the network. check_manifest comes first and sorts the document
 * into a release or a pin table; its result, with the same document, goes on to check_publishable,
 * check_installer and describe. check_installer builds the fetch context again, because the
 * download rules read the manifest for themselves. The helpers turn a reader's short refusal into
 * one that says what to change.
 */
#include "orvan-sign/manifest_check.hpp"

#include <algorithm>
#include <cctype>

#include "base/app_ids.hpp"
#include "base/bidi_text.hpp"
#include "install/download.hpp"
#include "orvan-sign/publisher_checks.hpp"
#include "release/context.hpp"

namespace orvan {
namespace {

// Only the readers' origin-relative paths matter here: the manifest answers its
// own path; anything else (the node's unsigned release list) is absent.
ReleaseContext file_context(const Json& document, std::string_view manifest_path,
                            std::string_view public_key) {
  const std::string origin = "https://manifest.file";
  // The address the lambda answers is built from the same origin as the context's, so a reader's
  // own path matches it. The lambda holds copies of the document and address, so the context
  // doesn't depend on the caller's arguments staying alive.
  return ReleaseContext{.origin = origin,
                        .publisher_key = std::string(public_key),
                        .fetch_json = [document, url = origin + std::string(manifest_path)](
                                          const std::string& asked) -> Result<Json> {
                          if (asked == url) return document;
                          return fail("kestrin answered HTTP 404");
                        }};
}

// The path a manifest is served at, as its readers fetch it.
std::string_view served_path(const CheckedManifest& manifest) {
  // check_manifest makes a CheckedRelease for two schemas only, so one that isn't the shell's is
  // the browser's.
  if (const auto* release = std::get_if<CheckedRelease>(&manifest))
    return release->schema == kShellReleaseSchema ? kShellManifestPath : kBrowserManifestPath;
  return kNodePinManifestPath;
}

// For a release the id belongs to manifest, so the view must not be used after it is gone.
std::string_view app_id(const CheckedManifest& manifest) {
  if (const auto* release = std::get_if<CheckedRelease>(&manifest)) return release->info.id;
  return kNodeId;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // std::tolower is undefined for negative values other than EOF, and char may be signed, hence
    // the casts.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Why the program's own check refused the file: the signed fact beside the
// file's, and what to change where a hand-written table caused it.
std::string mismatch(const CheckedManifest& manifest, const DownloadFacts& facts,
                     const InstallerFacts& installer) {
  const auto* pins = std::get_if<NodePins>(&manifest);
  // Size goes first: files of different length are plainly different, and two numbers tell more
  // than two digests. A manifest without a size skips this.
  if (facts.bytes && *facts.bytes != installer.bytes)
    return "the manifest says " + std::to_string(*facts.bytes) + " bytes, the file has " +
           std::to_string(installer.bytes);
  std::string text = (pins == nullptr ? std::string("the manifest's SHA-256 is ")
                                      : "the pin table's SHA-256 for " + facts.file + " is ") +
                     facts.sha256 + ", the file's " + installer.sha256;
  // Digests that differ in case alone, such as AB12 and ab12, belong to the same file, so the
  // advice is to rewrite the digest, not to look for another file.
  if (same_ignoring_case(facts.sha256, installer.sha256))
    return text + "; Orvan Shell compares digests exactly, in lower case: " +
           (pins == nullptr
                ? "sign it again with orvan-sign release"
                : "write the digest in lower case, or give pins the file instead of a --line");
  // With the lines "a.cmd 11..." and "a.cmd 22..." and a file of digest 22..., the first line
  // decides and the file is refused although the second fits.
  if (pins != nullptr && std::ranges::any_of(pins->pins, [&](const Pin& pin) {
        return pin.name == facts.file && pin.sha256 == installer.sha256;
      }))
    return text +
           "; a later line has the file's digest, but Orvan Shell takes the first line "
           "naming " +
           facts.file + ": keep one line for it";
  return text;
}

// A file the program never downloads, pinned beside the setup file: the first
// line naming it, compared as the setup file's is.
Status check_pinned_file(const NodePins& pins, const InstallerFacts& installer) {
  // find stops at the first match, so a later line for the same name has no effect.
  const auto pin = std::ranges::find(pins.pins, installer.file, &Pin::name);
  if (pin == pins.pins.end()) return fail("no pin table line names " + installer.file);
  if (pin->sha256 == installer.sha256) return {};
  return fail("the pin table's SHA-256 for " + installer.file + " is " + pin->sha256 +
              ", the file's " + installer.sha256);
}

// A reader's text, and what to change where the text alone doesn't say it.
std::string with_advice(const std::string& error, std::string_view schema, const Json& document,
                        std::string_view newer_than) {
  // Recognises a refusal by its exact text. If a reader's wording changes, the advice is lost but
  // the refusal itself still comes through.
  const Json* params = json_member(document, "params");
  if (params == nullptr) return error;
  std::optional<std::span<const std::string_view>> fields = release_signed_fields(schema);
  if (error == "params incomplete" && fields)
    return error + ": " + unsignable_fields_text(*fields, *params);
  const std::optional<InstallerFields> installer = installer_fields(schema);
  if ((error == "bad file name" || error == "bad installer name") && installer)
    return error + " \"" + json_string_member(*params, installer->file).value_or("") +
           "\": " + installer_name_rules(schema);
  const std::string version = json_string_member(*params, "version").value_or("");
  // Builds the reader's text again from the same two versions and compares the whole, so other
  // refusals pass unchanged.
  if (error != with_bidi_closed(version) + " is not newer than " + with_bidi_closed(newer_than))
    return error;
  Status plain = check_version_text(version);
  // Advice is added when the version's own form is at fault. 1.4.0 against 1.5.0 is well formed
  // and merely old, so the reader's text stands alone.
  return plain ? error : error + "; " + plain.error();
}

}  // namespace

Result<CheckedManifest> check_manifest(const Json& document, std::string_view public_key,
                                       std::string_view newer_than) {
  // "schema" is looked at before "publisher", so a document with both is judged as a release and
  // its "publisher" doesn't make it a pin table.
  if (std::optional<std::string> schema = json_string_member(document, "schema")) {
    Result<ReleaseInfo> info;
    if (*schema == kShellReleaseSchema)
      info = read_shell_release(file_context(document, kShellManifestPath, public_key), newer_than);
    else if (*schema == kBrowserReleaseSchema)
      info = read_browser_release(file_context(document, kBrowserManifestPath, public_key),
                                  newer_than);
    else return fail("wrong schema: " + unknown_schema_text(*schema));
    // The advice needs the document as well as the error, since the reader's text may not name the
    // field or value at fault.
    if (!info) return fail(with_advice(info.error(), *schema, document, newer_than));
    return CheckedRelease{*schema, std::move(*info)};
  }
  if (json_member(document, "publisher") != nullptr) {
    Result<NodePins> pins =
        read_node_pins(file_context(document, kNodePinManifestPath, public_key));
    if (!pins)
      return fail(pins.error() == "bad pin table line" ? pins.error() + ": " + pin_line_rules()
                                                       : pins.error());
    return std::move(*pins);
  }
  return fail("neither a release manifest (no \"schema\") nor a pin manifest (no \"publisher\")");
}

// Expects the manifest that check_manifest made from this document: the params are read from the
// document, the digest and pins from the checked result.
Status check_publishable(const Json& document, const CheckedManifest& manifest) {
  if (const auto* release = std::get_if<CheckedRelease>(&manifest)) {
    const Json* params = json_member(document, "params");
    if (params != nullptr)
      if (Status plain = check_release_params(release->schema, *params); !plain) return plain;
    return check_release_digest(release->info.sha256);
  }
  return check_setup_pinned(std::get<NodePins>(manifest).pins);
}

// Takes the same document, key and version as check_manifest did, since the manifest is read again
// on the way to the download's facts.
Status check_installer(const Json& document, const CheckedManifest& manifest,
                       std::string_view public_key, std::string_view newer_than,
                       const InstallerFacts& installer) {
  const auto* pins = std::get_if<NodePins>(&manifest);
  // Another pinned file has no download to imitate, so it is compared with the table directly.
  if (pins != nullptr && installer.file != kNodeSetupFileName)
    return check_pinned_file(*pins, installer);
  const ReleaseContext release = file_context(document, served_path(manifest), public_key);
  // Just the facts of a download are wanted, so the agent and data folder stay empty and the
  // temporary folder is an error. newer_than serves as the installed version for both Orvan Shell
  // and the browser; the lambda keeps a view, which is enough because the context ends with this
  // function.
  const DownloadContext context{
      .release = release,
      .build_version = newer_than,
      .browser_base_version = [newer_than] { return std::string(newer_than); },
      .http_agent = {},
      .local_data_dir = {},
      .temporary_folder = fail("no download is made"),
  };
  Result<DownloadFacts> facts = download_facts(context, app_id(manifest));
  if (!facts) return fail(facts.error());
  // Names are compared before contents, so the wrong file is reported by name and not as a digest
  // that doesn't match.
  if (facts->file != installer.file)
    return fail("the manifest names " + facts->file + ", not " + installer.file);
  if (Status matched = check_download(installer.bytes, installer.sha256, *facts); !matched)
    return fail(matched.error() + ": " + mismatch(manifest, *facts, installer));
  return {};
}

// For a manifest that has passed the checks. Pins are named in table order, a repeated name as
// often as it occurs, so the count and the names agree.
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
