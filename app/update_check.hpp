#pragma once
// The update check as the command and the watcher run it: this PC's probes,
// then the plan.
#include <string_view>

#include "base/json.hpp"
#include "inventory/installed.hpp"
#include "release/context.hpp"
#include "release/last_check.hpp"

namespace orvan {

Json update_check(const ReleaseContext& context, std::string_view build_version,
                  LastCheck& last_check, const ProbeSources& sources);

}  // namespace orvan
