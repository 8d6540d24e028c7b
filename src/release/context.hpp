#pragma once
// What the release readers need from outside: where the service is, how to
// fetch one JSON document, and the pinned publisher key.
#include <functional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "release/pinned_key.hpp"

namespace orvan {

// Fetches one JSON document by full URL, or gives one of the client's error texts.
using FetchJson = std::function<Result<Json>(const std::string& url)>;

struct ReleaseContext {
  std::string origin;         // https://host[:port], no trailing slash
  PinnedKey publisher_key{std::string()};  // made from its 88-character Base64 text, imported once
  FetchJson fetch_json;
};

// Paths on the release service.
inline constexpr char kShellManifestPath[] = "/downloads/orvan-shell/release.json";
inline constexpr char kBrowserManifestPath[] = "/downloads/orvan-browser-windows/latest.json";
inline constexpr char kNodePinManifestPath[] = "/downloads/orvan-nessik-node/PIN_MANIFEST.json";
inline constexpr char kReleaseListPath[] = "/v1/kestrin/downloads";
inline constexpr char kShellDownloadPrefix[] = "/downloads/orvan-shell/";
inline constexpr char kBrowserDownloadPrefix[] = "/downloads/orvan-browser-windows/";
inline constexpr char kNodeDownloadPrefix[] = "/downloads/orvan-nessik-node/";
inline constexpr char kNodeSetupFileName[] = "OrvanNessikNodeSetup.cmd";

}  // namespace orvan
