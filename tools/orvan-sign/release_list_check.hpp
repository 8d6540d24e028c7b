#pragma once
// The publisher's check of the unsigned release list: the node version the
// program takes from it, read by the program's own function, or why none.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvan {

// The version Orvan Shell takes from the list. None is a failure that says
// why and what the window shows instead; so is a version not newer than
// newer_than, when one is given (users with that node are told it is up to
// date).
Result<std::string> check_release_list(const Json& list,
                                       const std::optional<std::string>& newer_than);

// A document the program reads as a release list: an object with "items".
bool is_release_list(const Json& document);

}  // namespace orvan
