/*
 * Scales logical sizes to a DPI, adds the window frame around them, and fits outer rectangles to a
 * work area.
 */
#include "shell/webview2/window_geometry.hpp"

#include <algorithm>

namespace orvan::shell::webview2 {

Size scaled_to_dpi(Size logical, UINT dpi) {
  const int scale = static_cast<int>(dpi);
  // MulDiv rounds to the nearest: 102 at 120 dpi is 127.5, which gives 128.
  return {MulDiv(logical.width, scale, static_cast<int>(kLogicalDpi)),
          MulDiv(logical.height, scale, static_cast<int>(kLogicalDpi))};
}

Size outer_size_for(Size inner, UINT dpi, DWORD style, DWORD extended_style) {
  const Size client = scaled_to_dpi(inner, dpi);
  RECT frame{0, 0, client.width, client.height};
  // The frame grows outwards, so left and top can go negative; hence the differences below.
  AdjustWindowRectExForDpi(&frame, style, FALSE, extended_style, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

DWORD main_window_style(bool resizable) {
  if (resizable) return WS_OVERLAPPEDWINDOW;
  return WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
}

RECT fit_to_work_area(const RECT& placed, Size minimum, const RECT& work) {
  const Size wanted{placed.right - placed.left, placed.bottom - placed.top};
  const Size room{work.right - work.left, work.bottom - work.top};
  if (wanted.width <= room.width && wanted.height <= room.height) {
    // The size fits here, so clamp's lower bound can't exceed its upper one.
    const LONG left = std::clamp(placed.left, work.left, work.right - wanted.width);
    const LONG top = std::clamp(placed.top, work.top, work.bottom - wanted.height);
    return {left, top, left + wanted.width, top + wanted.height};
  }
  // The minimum is applied last and wins: wanted 1200, room 1000, minimum 1100 gives 1100, and the
  // offset of -50 becomes 0.
  const Size fitted{std::max(std::min(wanted.width, room.width), minimum.width),
                    std::max(std::min(wanted.height, room.height), minimum.height)};
  const LONG left = work.left + std::max(0, (room.width - fitted.width) / 2);
  const LONG top = work.top + std::max(0, (room.height - fitted.height) / 2);
  return {left, top, left + fitted.width, top + fitted.height};
}

}  // namespace orvan::shell::webview2
