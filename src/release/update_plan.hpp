#pragma once
// The update plan: for each app what is installed, what the publisher has
// released, and whether a download is offered. Building it never fails; each
// app's problem is written into its own row.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "release/context.hpp"
#include "release/last_check.hpp"

namespace orvan {

inline constexpr char kNoReleaseList[] = "could not read the kestrin's release list";
inline constexpr char kUpToDate[] = "up to date";

// What the plan takes from an app's probe on this PC.
struct LocalVersion {
  bool installed = false;
  std::optional<std::string> version;
};

// Runs the readers for the given probe results, records the time in
// last_check and returns the plan.
Json build_update_plan(const ReleaseContext& context, std::string_view build_version,
                       const LocalVersion& browser, const LocalVersion& node,
                       LastCheck& last_check);

}  // namespace orvan
