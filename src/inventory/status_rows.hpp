#pragma once
// The status rows: per app, what is installed on this PC (no release facts).
#include <string_view>

#include "base/json.hpp"
#include "inventory/installed.hpp"

namespace orvan {

// The row of the browser or the node.
Json status_row(std::string_view id, std::string_view name, std::string_view kind,
                const InstalledApp& app, std::string_view launch_kind);

// Shell, browser and node rows, the probes run afresh. The shell's row carries
// `shell_version`, the build's version constant, which lives above this module.
Json status_rows(std::string_view shell_version, const ProbeSources& sources);

}  // namespace orvan
