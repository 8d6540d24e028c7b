#include "shell/webview2/caption_theme.hpp"

#include <cwchar>

#include "os/win32_owned.hpp"

namespace orvan::shell::webview2 {
namespace {

constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kColourSet[] = L"ImmersiveColorSet";

// DWMWA_USE_IMMERSIVE_DARK_MODE, and the number Windows 10 builds before
// 20H1 knew it by.
constexpr DWORD kImmersiveDarkMode = 20;
constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;

using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using OwnedModule = os::Win32Owned<HMODULE, FreeLibrary>;

std::optional<DWORD> read_apps_use_light_theme() {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                   nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// The window manager's library from the system folder, only while it is asked.
void set_dark_caption(HWND window, bool dark) {
  const OwnedModule dwm(LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!dwm) return;  // no window manager: the caption keeps its look
  auto set = reinterpret_cast<SetWindowAttribute>(  // NOLINT(bugprone-casting-through-void)
      reinterpret_cast<void*>(GetProcAddress(dwm.get(), "DwmSetWindowAttribute")));
  if (set == nullptr) return;
  const BOOL value = dark ? TRUE : FALSE;
  if (FAILED(set(window, kImmersiveDarkMode, &value, sizeof value)))
    set(window, kImmersiveDarkModeBefore20H1, &value, sizeof value);
}

}  // namespace

bool apps_use_dark(std::optional<DWORD> apps_use_light_theme) {
  return apps_use_light_theme.has_value() && *apps_use_light_theme == 0;
}

bool names_colour_set(LPARAM setting_change) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the system passes the setting's name as the integer
  const auto* name = reinterpret_cast<const wchar_t*>(setting_change);
  return name != nullptr && std::wcscmp(name, kColourSet) == 0;
}

CaptionTheme system_caption_theme() {
  return {.apps_use_dark = [] { return apps_use_dark(read_apps_use_light_theme()); },
          .apply = set_dark_caption};
}

}  // namespace orvan::shell::webview2
