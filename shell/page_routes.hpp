#pragma once
// Which embedded file answers a page request. Every app page lives under one
// private origin; nothing else is ever shown or served.
#include <span>
#include <string>
#include <string_view>

#include "base/embedded.hpp"

namespace orvan::shell {

inline constexpr char kPageScheme[] = "orvan";
inline constexpr std::string_view kAppPagePrefix = "orvan://app/";

bool is_app_uri(std::string_view uri);
std::string app_uri(std::string_view file_name);

struct PageResponse {
  int status = 0;
  std::string_view reason;
  std::string_view content_type;
  std::string_view body;
};

// What a request for uri gets: one of the files by its exact name, or 404.
PageResponse answer_page_request(std::span<const EmbeddedFile> files, std::string_view uri);

bool has_page_file(std::span<const EmbeddedFile> files, std::string_view name);

}  // namespace orvan::shell
