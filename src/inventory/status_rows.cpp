/*
 * Builds the JSON status rows from the catalogue's fixed facts and fresh probe results. The
 * shell's row needs no probe: its version is handed in by the caller. The browser and node rows
 * both go through status_row, so they have the same keys.
 */
#include "inventory/status_rows.hpp"

#include <string>

#include "inventory/browser_probe.hpp"
#include "inventory/catalogue.hpp"
#include "inventory/node_probe.hpp"

namespace orvan {
namespace {

// shell_row reads the blurb without a check, so removing it from the first entry has to stop the
// build.
static_assert(kCatalogue[0].blurb.has_value(), "the shell's row shows its blurb");

Json shell_row(const CatalogueEntry& shell, std::string_view shell_version) {
  return Json{
      {"id", shell.id},
      {"name", shell.name},
      {"kind", shell.kind},
      {"installed", true},
      {"version", shell_version},
      {"canLaunch", false},
      {"launchKind", shell.launch_kind},
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access) the shell's entry has one (above)
      {"blurb", *shell.blurb}};
}

Json probed_row(const CatalogueEntry& entry, const InstalledApp& app) {
  return status_row(entry.id, entry.name, entry.kind, app, entry.launch_kind);
}

}  // namespace

// A missing version becomes JSON null, so the key is still there for readers of the row.
Json status_row(std::string_view id, std::string_view name, std::string_view kind,
                const InstalledApp& app, std::string_view launch_kind) {
  return Json{{"id", id},
              {"name", name},
              {"kind", kind},
              {"installed", app.installed},
              {"version", app.version ? Json(*app.version) : Json(nullptr)},
              {"canLaunch", app.installed && app.path.has_value()},
              {"launchKind", launch_kind}};
}

Json status_rows(std::string_view shell_version, const ProbeSources& sources) {
  const InstalledApp browser = detect_browser(sources);
  const InstalledApp node = detect_node(sources);
  // The indexes pair each probe result with its entry: reordering the catalogue without changing
  // them would show the browser's state under another app's name.
  return Json::array({shell_row(kCatalogue[0], shell_version), probed_row(kCatalogue[1], browser),
                      probed_row(kCatalogue[2], node)});
}

}  // namespace orvan
