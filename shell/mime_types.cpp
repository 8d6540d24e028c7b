/*
 * Finds a content type by lowering the extension's case and scanning a small table from the top;
 * the views returned point at string literals, so they stay valid after the file name is gone.
 */
#include "shell/mime_types.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace orvan::shell {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes = {{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"jpg", "image/jpeg"},
    {"webp", "image/webp"},
    {"woff2", "font/woff2"},
    {"txt", "text/plain"},
}};

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return lowered;
}

}  // namespace

std::string_view mime_type_for(std::string_view file_name) {
  // Only the last dot counts: "app.min.JS" gives "js" and so text/javascript. A name ending in a
  // dot gives an empty extension, which matches no row.
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string extension = lower_ascii(file_name.substr(dot + 1));
  for (const auto& [known, type] : kTypes)
    if (extension == known) return type;
  return "application/octet-stream";
}

}  // namespace orvan::shell
