#pragma once
// The About information: what this shell is and what it knows, from local
// facts and shared state only.
#include <string_view>

#include "base/json.hpp"
#include "inventory/installed.hpp"
#include "release/last_check.hpp"

namespace orvan {

inline constexpr char kAboutNote[] =
    "Updates are publisher-signed and verified on this PC before anything runs. Installers "
    "always open their own setup window \u2014 the shell never installs silently.";

Json about_info(std::string_view publisher_key, LastCheck& last_check, const ProbeSources& sources);

}  // namespace orvan
