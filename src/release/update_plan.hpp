#pragma once
// The update plan: for each app what is installed, what the publisher has
// released, and whether a download is offered. Building it never fails; each
// app's problem is written into its own row.
#include <string_view>

#include "base/json.hpp"
#include "inventory/installed.hpp"
#include "release/context.hpp"
#include "release/last_check.hpp"

namespace orvan {

inline constexpr char kNoReleaseList[] = "could not read the kestrin's release list";
inline constexpr char kUpToDate[] = "up to date";
inline constexpr char kNoSetupPin[] = "pin table has no setup file";

// Runs the readers for the given probe results, records the time in
// last_check (left alone when its lock is broken) and returns the plan.
Json build_update_plan(const ReleaseContext& context, std::string_view build_version,
                       const InstalledApp& browser, const InstalledApp& node,
                       LastCheck& last_check);

// Probes this PC first, then builds the plan.
Json update_check(const ReleaseContext& context, std::string_view build_version,
                  LastCheck& last_check, const ProbeSources& sources);

}  // namespace orvan
