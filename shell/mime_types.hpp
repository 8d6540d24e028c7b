#pragma once
// Content types of the files the page is made of.
#include <string_view>

namespace orvan::shell {

// By the file name's extension, case-insensitive; "application/octet-stream"
// for anything unknown.
std::string_view mime_type_for(std::string_view file_name);

}  // namespace orvan::shell
