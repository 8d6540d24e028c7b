#pragma once
// The title bar follows the system's app theme (light or dark), read when the
// window is made and again whenever the system's colour set changes. The
// page itself has one dark theme of its own.
#include <windows.h>

#include <functional>
#include <optional>

namespace orvan::shell::webview2 {

// What the window asks of the system about its caption, as one seam.
struct CaptionTheme {
  // Whether the system's apps use the dark theme now.
  std::function<bool()> apps_use_dark;
  // Gives the window's caption the dark or the light look.
  std::function<void(HWND window, bool dark)> apply;
};

// The system's own: the user's setting in the registry, and the desktop
// window manager's immersive dark mode.
CaptionTheme system_caption_theme();

// Dark exactly when the setting AppsUseLightTheme says 0; without the value
// (older systems) apps are light.
bool apps_use_dark(std::optional<DWORD> apps_use_light_theme);

// Whether a WM_SETTINGCHANGE names the colour set (the app theme) as changed.
bool names_colour_set(LPARAM setting_change);

}  // namespace orvan::shell::webview2
