/*
 * Probes the browser and node, reduces each result to its installed flag and version, and builds
 * the update plan from the two.
 */
#include "app/update_check.hpp"

#include "inventory/browser_probe.hpp"
#include "inventory/node_probe.hpp"
#include "release/update_plan.hpp"

namespace orvan {
namespace {

LocalVersion local_version(const InstalledApp& app) {
  return LocalVersion{app.installed, app.version};
}

}  // namespace

Json update_check(const ReleaseContext& context, std::string_view build_version,
                  LastCheck& last_check, const ProbeSources& sources) {
  const InstalledApp browser = detect_browser(sources);
  const InstalledApp node = detect_node(sources);
  // Both versions have the same type, so swapping them would still compile.
  return build_update_plan(context, build_version, local_version(browser), local_version(node),
                           last_check);
}

}  // namespace orvan
