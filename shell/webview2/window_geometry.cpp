#include "shell/webview2/window_geometry.hpp"

namespace orvan::shell::webview2 {

Size scaled_to_dpi(Size logical, UINT dpi) {
  const int scale = static_cast<int>(dpi);
  return {MulDiv(logical.width, scale, static_cast<int>(kLogicalDpi)),
          MulDiv(logical.height, scale, static_cast<int>(kLogicalDpi))};
}

Size outer_size_for(Size inner, UINT dpi, DWORD style, DWORD extended_style) {
  const Size client = scaled_to_dpi(inner, dpi);
  RECT frame{0, 0, client.width, client.height};
  AdjustWindowRectExForDpi(&frame, style, FALSE, extended_style, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

DWORD main_window_style(bool resizable) {
  if (resizable) return WS_OVERLAPPEDWINDOW;
  return WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
}

}  // namespace orvan::shell::webview2
