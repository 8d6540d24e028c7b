#include "os/paths.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "os/os_error.hpp"
#include "os/win32_owned.hpp"

namespace orvan::os {

Result<std::filesystem::path> local_app_data_folder() {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer is the caller's to free even when the call fails.
  const Win32Owned<void*, CoTaskMemFree> owned(raw);
  if (FAILED(result) || raw == nullptr) {
    return fail("no local application-data folder is known: " + os_error_text(result));
  }
  return std::filesystem::path(raw);
}

Result<std::filesystem::path> temp_folder() {
  // MAX_PATH + 1 is the most GetTempPathW ever writes, NUL included.
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return fail(os_error_text(GetLastError()));
  // The answer ends in a backslash; a folder's own name doesn't, except a drive's root.
  std::wstring_view folder(buffer, length);
  if (folder.size() > 3 && folder.ends_with(L'\\')) folder.remove_suffix(1);
  return std::filesystem::path(folder);
}

}  // namespace orvan::os
