#pragma once
// The ids of the publisher's apps, compared byte for byte wherever they appear.
#include <string_view>

namespace orvan {

inline constexpr std::string_view kShellId = "orvan-shell-windows";
inline constexpr std::string_view kBrowserId = "orvan-browser-windows";
inline constexpr std::string_view kNodeId = "orvan-nessik-node";

}  // namespace orvan
