/*
 * Maps a URI to an embedded file by plain string comparison: the prefix must match, then the rest,
 * cut at any query or fragment, must equal a file name exactly. Percent escapes aren't decoded.
 */
#include "shell/page_routes.hpp"

#include "shell/mime_types.hpp"

namespace orvan::shell {
namespace {

// The file name a URI asks for: the path after the origin, without query or fragment.
std::string_view requested_name(std::string_view prefix, std::string_view uri) {
  // Callers check the prefix first: substr throws if uri is shorter than it.
  std::string_view rest = uri.substr(prefix.size());
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace

bool is_app_uri(std::string_view prefix, std::string_view uri) {
  // Every string starts with an empty prefix, so that one is refused.
  return !prefix.empty() && uri.starts_with(prefix);
}

std::string app_uri(std::string_view prefix, std::string_view file_name) {
  return std::string(prefix) + std::string(file_name);
}

PageResponse answer_page_request(std::span<const EmbeddedFile> files, std::string_view prefix,
                                 std::string_view uri) {
  if (is_app_uri(prefix, uri)) {
    const std::string_view name = requested_name(prefix, uri);
    for (const auto& file : files)
      if (!name.empty() && file.name == name)
        return {200, "OK", mime_type_for(file.name), file.bytes};
  }
  return {404, "Not Found", "text/plain", "not found"};
}

bool has_page_file(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const auto& file : files)
    if (file.name == name) return true;
  return false;
}

}  // namespace orvan::shell
