/*
 * Builds one JSON row per app and gathers them into the plan. The shell and browser rows pass a
 * release reader's result through release_row, while the node row compares the pinned version with
 * the probed one itself. All of them end in plan_row, so they share one shape, and a reader's
 * error becomes that row's reason without stopping the others.
 */
#include "release/update_plan.hpp"

#include <optional>
#include <string>

#include "base/app_ids.hpp"
#include "base/clock.hpp"
#include "release/manifests.hpp"
#include "release/versions.hpp"

namespace orvan {
namespace {

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json plan_row(std::string_view id, Json installed_version, Json latest_version, bool available,
              Json why) {
  return Json{{"id", id},
              {"installedVersion", std::move(installed_version)},
              {"latestVersion", std::move(latest_version)},
              {"available", available},
              {"why", std::move(why)}};
}

// Availability here means only that the reader returned a release; no versions are compared at
// this point.
Json release_row(std::string_view id, Json installed_version, const Result<ReleaseInfo>& release,
                 const std::string& why_prefix, const std::string& why_suffix) {
  if (release) return plan_row(id, std::move(installed_version), release->version, true, nullptr);
  return plan_row(id, std::move(installed_version), nullptr, false,
                  why_prefix + release.error() + why_suffix);
}

Json shell_row(const ReleaseContext& context, std::string_view build_version) {
  return release_row(kShellId, std::string(build_version),
                     read_shell_release(context, build_version), "", "");
}

Json browser_row(const ReleaseContext& context, const LocalVersion& browser) {
  // Without a probed version the reader gets 0.0.0 as its base, while the row still shows null.
  const std::string base = browser.version.value_or("0.0.0");
  const bool installed = browser.installed;
  return release_row(kBrowserId, optional_text(browser.version),
                     read_browser_release(context, base), installed ? "" : "not installed (",
                     installed ? "" : ")");
}

Json node_row(const ReleaseContext& context, const LocalVersion& node) {
  const Json installed_version = optional_text(node.version);
  const auto pins = read_node_pins(context);
  if (!pins) return plan_row(kNodeId, installed_version, nullptr, false, pins.error());

  const std::optional<std::string>& latest = pins->version;
  Json row;
  // This order keeps an empty optional from being dereferenced. Pieces compare as numbers, so
  // latest 1.10.0 over installed 1.9.0 is available because 10 > 9; equal versions fall through to
  // the last branch.
  if (!latest) {
    row = plan_row(kNodeId, installed_version, nullptr, false, kNoReleaseList);
  } else if (!node.installed || !node.version || is_newer(*latest, *node.version)) {
    row = plan_row(kNodeId, installed_version, *latest, true, nullptr);
  } else {
    row = plan_row(kNodeId, installed_version, *latest, false, kUpToDate);
  }
  // Runs after the branches because it overrides whichever was taken: without a setup pin nothing
  // is offered, though latestVersion keeps its value.
  if (!find_setup_pin(pins->pins)) {
    row["available"] = false;
    row["why"] = kNoSetupPin;
  }
  row["pinRevision"] = pins->revision;
  return row;
}

}  // namespace

Json build_update_plan(const ReleaseContext& context, std::string_view build_version,
                       const LocalVersion& browser, const LocalVersion& node,
                       LastCheck& last_check) {
  Json apps = Json::array();
  apps.push_back(shell_row(context, build_version));
  apps.push_back(browser_row(context, browser));
  apps.push_back(node_row(context, node));

  const std::uint64_t now = now_ms();
  last_check.update([now](std::uint64_t& value) noexcept { value = now; });
  return Json{{"apps", std::move(apps)}, {"checkedAt", now_ms()}};
}

}  // namespace orvan
