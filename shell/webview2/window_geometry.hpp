#pragma once
// Logical sizes (what WindowSpec gives, at 96 dots per inch) as the window's
// outer size at a monitor's DPI.
#include <windows.h>

namespace orvan::shell::webview2 {

inline constexpr UINT kLogicalDpi = USER_DEFAULT_SCREEN_DPI;  // 96

struct Size {
  int width = 0, height = 0;
};

// The inner size scaled to dpi.
Size scaled_to_dpi(Size logical, UINT dpi);

// The outer size of a window of this style whose client area is inner
// (logical) at dpi.
Size outer_size_for(Size inner, UINT dpi, DWORD style, DWORD extended_style);

// The style of the main window: resizable or of one fixed size.
DWORD main_window_style(bool resizable);

}  // namespace orvan::shell::webview2
