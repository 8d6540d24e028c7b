#pragma once
// The apps this control center keeps in view; their order is the order of
// every list of apps the program returns or shows.
#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "inventory/installed.hpp"

namespace orvan {

struct CatalogueEntry {
  std::string_view id;
  std::string_view name;
  std::string_view kind;         // "shell", "app" or "node"
  std::string_view launch_kind;  // "none", "launch" or "open-folder"
  std::optional<std::string_view> blurb;
};

inline constexpr std::array<CatalogueEntry, 3> kCatalogue = {{
    {kShellId, "Orvan Shell", "shell", "none",
     "This control center. Checks every Orvan app on this PC against signed releases."},
    {kBrowserId, "Orvan Browser", "app", "launch", std::nullopt},
    {kNodeId, "Orvan Nessik Node", "node", "open-folder", std::nullopt},
}};

// The display name of a catalogued app, found while compiling: an id that is
// not in the catalogue does not compile.
consteval std::string_view catalogue_name(std::string_view id) {
  for (const CatalogueEntry& entry : kCatalogue)
    if (entry.id == id) return entry.name;
  throw std::invalid_argument("not a catalogued app id");
}

}  // namespace orvan
