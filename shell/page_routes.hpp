#pragma once
// Which embedded file answers a page request. Every app page lives under one
// private origin, the window port's page prefix (WindowPort::page_prefix):
// nothing else is ever shown or served.
#include <span>
#include <string>
#include <string_view>

#include "base/embedded.hpp"

namespace orvan::shell {

inline constexpr char kPageScheme[] = "orvan";
inline constexpr std::string_view kAppPagePrefix = "orvan://app/";
// Where an engine can't be given a scheme of the program's own, the app's
// pages live under an https host of a reserved name (RFC 2606's .example),
// answered by intercepting every request for it; nothing on the network is
// ever asked for it.
inline constexpr std::string_view kHostedPagePrefix = "https://app.orvan.example/";

// Whether uri is one of the app's pages under prefix (one of the two above).
bool is_app_uri(std::string_view prefix, std::string_view uri);
std::string app_uri(std::string_view prefix, std::string_view file_name);

struct PageResponse {
  int status = 0;
  std::string_view reason;
  std::string_view content_type;
  std::string_view body;
};

// What a request for uri gets: one of the files by its exact name under
// prefix, or 404.
PageResponse answer_page_request(std::span<const EmbeddedFile> files, std::string_view prefix,
                                 std::string_view uri);

bool has_page_file(std::span<const EmbeddedFile> files, std::string_view name);

}  // namespace orvan::shell
