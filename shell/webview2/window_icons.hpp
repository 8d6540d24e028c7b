#pragma once
// The title bar's icons at the size the system draws them at a DPI.
#include <windows.h>

#include <string_view>

namespace orvan::shell::webview2 {

enum class IconSize { big, small };

// The icon of that size at dpi, or null: from the multi-size icon resource 1
// of module, else from the PNG image (may be empty) scaled to it.
HICON window_icon(HMODULE module, std::string_view png, IconSize size, UINT dpi);

}  // namespace orvan::shell::webview2
