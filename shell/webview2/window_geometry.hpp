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

// The window's outer rectangle on a monitor whose work area is work, from
// placed (where the system put it, at the wanted size). Where the wanted size
// fits the work area it is kept, and the window only moved into the work area
// if it stands out of it; else each side is shrunk to the work area's, never
// under minimum, and the window centred in the work area (its caption kept
// inside where even the minimum is larger).
RECT fit_to_work_area(const RECT& placed, Size minimum, const RECT& work);

}  // namespace orvan::shell::webview2
