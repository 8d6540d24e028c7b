#include "shell/webview2/window_icons.hpp"

#include <string>

namespace orvan::shell::webview2 {
namespace {

// The version CreateIconFromResourceEx expects of icon data.
constexpr DWORD kIconFormatVersion = 0x00030000;

}  // namespace

HICON window_icon(HMODULE module, std::string_view png, IconSize size, UINT dpi) {
  const bool big = size == IconSize::big;
  const int width = GetSystemMetricsForDpi(big ? SM_CXICON : SM_CXSMICON, dpi);
  const int height = GetSystemMetricsForDpi(big ? SM_CYICON : SM_CYSMICON, dpi);
  // The resource's image nearest the size, scaled to it where none is that size.
  if (auto* icon = static_cast<HICON>(
          LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)))
    return icon;
  if (png.empty()) return nullptr;
  // The image data of an icon resource may be a PNG file as it is.
  std::string bytes(png);
  return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(bytes.data()),
                                  static_cast<DWORD>(bytes.size()), TRUE, kIconFormatVersion, width,
                                  height, LR_DEFAULTCOLOR);
}

}  // namespace orvan::shell::webview2
