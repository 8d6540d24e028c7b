#pragma once
// The publisher's check of a signed manifest: the same readers Orvan Shell
// runs, fed the document from a file instead of the release service.
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "base/result.hpp"
#include "orvan-sign/installer_facts.hpp"
#include "release/manifests.hpp"

namespace orvan {

struct CheckedRelease {
  std::string schema;
  ReleaseInfo info;
};

using CheckedManifest = std::variant<CheckedRelease, NodePins>;

// A release manifest (it names a "schema") or a pin manifest (it has a
// "publisher" block), checked against the public key's 88-character text.
// A release's version must be newer than newer_than, as the program requires
// it to be newer than what is installed. The error starts with the program's
// own text; where that alone doesn't say what to change, the rest does.
Result<CheckedManifest> check_manifest(const Json& document, std::string_view public_key,
                                       std::string_view newer_than);

// What orvan-sign also asks of a manifest the readers believe: a version
// the program compares as written, no unsigned member in the signed params,
// a digest a download can match, a pin table that pins the node's setup file
// once.
Status check_publishable(const Json& document, const CheckedManifest& manifest);

// Whether the program would take this file as the download the manifest
// names: the facts its download reads from the manifest, the file's name,
// then its own size and digest check, whose text starts the failure. A file
// pinned beside the node's setup file, which the program never downloads, is
// held to the first line naming it.
Status check_installer(const Json& document, const CheckedManifest& manifest,
                       std::string_view public_key, std::string_view newer_than,
                       const InstallerFacts& installer);

// One line for the publisher: what was checked and what it says.
std::string describe(const CheckedManifest& manifest);

}  // namespace orvan
