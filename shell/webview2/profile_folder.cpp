/*
 * Builds the profile path from two flags, and reads one of them, elevation, from the process's own
 * token.
 */
#include "shell/webview2/profile_folder.hpp"

#include <windows.h>

#include "os/win32_owned.hpp"

namespace orvan::shell::webview2 {

std::filesystem::path profile_folder(const std::filesystem::path& app_folder, ProfileKind kind) {
  // The two flags give four separate names: with both set, the path ends in
  // WebView2\automation-elevated.
  std::wstring name = kind.automation ? L"automation" : L"standard";
  if (kind.elevated) name += L"-elevated";
  return app_folder / L"WebView2" / name;
}

bool process_is_elevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const os::OwnedHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size))
    return false;
  return elevation.TokenIsElevated != 0;
}

}  // namespace orvan::shell::webview2
